/*
 * Copies, appends and joins text values, turning a failed allocation into a RunError that the
 * run's handlers can take.
 */
#include "texts/text.h"

#include <new>

#include "errors/error_codes.h"

namespace tarvolt {

Text join_texts(std::string_view left, std::string_view right) {
  // Checked before anything is copied: 32,767 bytes in all still pass, 32,768 raise.
  if (left.size() + right.size() > max_text_length) raise_error(error::illegal_function_call);
  Text joined;
  copy_text(joined, left);
  append_text(joined, right);
  return joined;
}

void copy_text(Text& slot, std::string_view bytes) {
  try {
    // A failed assign leaves the slot's old text whole.
    slot.assign(bytes);
  } catch (const std::bad_alloc&) {
    raise_error(error::out_of_string_space);
  }
}

void append_text(Text& slot, std::string_view bytes) {
  try {
    slot.append(bytes);
  } catch (const std::bad_alloc&) {
    raise_error(error::out_of_string_space);
  }
}

}  // namespace tarvolt
