#include "update/update_run.h"

#include <initializer_list>
#include <string_view>

#include "errors/error_codes.h"
#include "update/item_buffer.h"

namespace tarvolt {

namespace {

constexpr const char* greeting_path = R"(c:\sp\cfg\greeting.sp)";
constexpr const char* name_list_path = R"(c:\sp\run\name.dat)";
constexpr std::string_view retained_mark = "@";
constexpr int channel = 1;
constexpr Counter name_limit_count = 10.0F;

// Builds a piece from character codes, one character at a time, the way the
// credit text is kept out of the program's constants.
void build_piece(TemporaryText& piece, std::initializer_list<char> codes) {
  for (const char code : codes) piece.push_back(code);
}

// The pieces and their joins are intermediate texts of this one operation;
// only the credit text itself stays in the store.
void assemble_credit_text(UpdateContext& run) {
  TemporaryText initial(run.temporaries);
  TemporaryText surname(run.temporaries);
  TemporaryText town(run.temporaries);
  build_piece(initial, {82, 46, 32});
  build_piece(surname, {68, 117, 118, 97, 110, 107});
  build_piece(town, {32, 32, 86, 114, 117, 110, 100, 46});
  TemporaryText first_two(run.temporaries);
  first_two.append(join_texts(initial.text(), surname.text()));
  TemporaryText whole(run.temporaries);
  whole.append(join_texts(first_two.text(), town.text()));
  run.store.assign(run.data.credit_text, whole.text());
}

Text& entry(auto& table, Counter counter) {
  const int index = to_index(counter);
  if (index < 1 || index > static_cast<int>(table.size())) {
    raise_error(error::subscript_out_of_range);
  }
  return table[static_cast<std::size_t>(index - 1)];
}

void read_greeting_file(UpdateContext& run) {
  UpdateData& data = run.data;
  run.channels.open_input(greeting_path, channel);
  data.retained_count = 0;
  while (run.channels.at_end(channel) == truth_false) {
    // Most items are dropped; those that the channel can tell at once go by
    // together, each held in item_buffer for its moment as below, which the
    // last of them alone stands for.
    const SkippedItems skipped = run.channels.skip_items(
        channel, retained_mark.front(), skippable_length(run.store, data.item_buffer));
    if (skipped.count != 0) {
      run.store.assign(data.item_buffer, skipped.last);
      if (run.channels.at_end(channel) != truth_false) break;
    }
    run.store.assign(data.item_buffer, run.channels.read_item(channel));
    if (std::string_view(data.item_buffer).substr(0, 1) == retained_mark) {
      data.retained_count += 1.0F;
      run.store.assign(entry(data.retained_items, data.retained_count), data.item_buffer);
    }
  }
  run.channels.close_channel(channel);
}

void print_report(UpdateContext& run) {
  Console& console = run.console;
  console.print_line("");
  console.print_line("Tarvolt v1.0");
  console.print_text("By ");
  console.print_line(run.data.credit_text);
  console.print_line("");
  console.print_line("Connecttekst in GREETING.SP is aangepast.");
  console.print_text("Aantal Calls: ");
  console.print_number_line(run.data.retained_count);
  console.print_line("");
  console.flush();
}

void read_name_list(UpdateContext& run) {
  UpdateData& data = run.data;
  run.channels.open_input(name_list_path, channel);
  data.name_count = 0;
  // The end test comes first and the limit test after the store, so the
  // rest of a long name list is never read.
  while (run.channels.at_end(channel) == truth_false) {
    run.store.assign(data.item_buffer, run.channels.read_item(channel));
    run.store.assign(entry(data.names, data.name_count + 1.0F), data.item_buffer);
    data.name_count += 1.0F;
    if (data.name_count == name_limit_count) break;
  }
  run.channels.close_channel(channel);
}

void rewrite_greeting_file(UpdateContext& run) {
  UpdateData& data = run.data;
  run.channels.open_output(greeting_path, channel);
  data.retained_limit = data.retained_count;
  for (data.retained_index = 1.0F; !(data.retained_index > data.retained_limit);
       data.retained_index += 1.0F) {
    run.channels.write_line(channel, entry(data.retained_items, data.retained_index));
    data.name_limit = data.name_count;
    for (data.name_index = 1.0F; !(data.name_index > data.name_limit); data.name_index += 1.0F) {
      run.channels.write_line(channel, entry(data.names, data.name_index));
    }
  }
  // Closing commits the new greeting file; until then it holds the old one,
  // but where the host has to write it in place.
  run.channels.close_channel(channel);
}

void print_failure_notice(Console& console) {
  console.print_line("Er is een fout onstaan tijden het wijzigen van de GREETING.SP");
  console.print_line("Controleer of de directory's goed zijn ingedeeld!");
  console.print_line("Lees: TARVOLT.TXT");
  console.print_line("");
  console.flush();
}

}  // namespace

bool update_run(UpdateContext& run) {
  try {
    assemble_credit_text(run);
    read_greeting_file(run);
    print_report(run);
    read_name_list(run);
    rewrite_greeting_file(run);
    return true;
  } catch (const RunError& raised) {
    // The run takes one error and gives up; a rewrite in progress is dropped
    // so that the greeting file keeps its old content. Where reading stood
    // is kept first, for the line that names the cause.
    run.channels.note_failure(channel, raised);
    run.channels.discard_channel(channel);
  }
  print_failure_notice(run.console);
  return false;
}

}  // namespace tarvolt
