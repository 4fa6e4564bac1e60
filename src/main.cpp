#include <span>

#include "platform/make_host.h"
#include "runlife/front_door.h"
#include "runlife/start_up.h"

int main(int argc, char* argv[]) {
  tarvolt::platform::Host& host = tarvolt::platform::make_host();
  const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  tarvolt::answer_front_door(host, tarvolt::request_of(arguments));
  tarvolt::start_up(host);
}
