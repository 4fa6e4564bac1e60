/*
 * Checks the error table's lookup by code, the constants taken from it by name, and the split of a
 * code into class and number. The expected codes are literals, so renumbering an entry covered
 * here fails a test even where the table's own compile-time checks still pass.
 */
#include "errors/error_table.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "errors/error_codes.h"

namespace tarvolt {
namespace {

TEST(ErrorTable, AnEntryIsFoundByItsFullCodeOrByItsNumberAlone) {
  struct Case {
    ErrorCode code;
    std::string_view name;
  };
  const Case cases[] = {
      {0x1002, "syntax_error"},  // the first entry
      {53, "file_not_found"},         {0x1035, "file_not_found"},
      {255, "unprintable_error"},     {0x8008, "in"},
      {0x9007, "out_of_stack_space"}, {0x9802, "startup_out_of_memory"},
      {0x9AFF, "startup_fault_lead"},  // the last entry
  };
  for (const Case& c : cases) {
    const ErrorEntry* const entry = error_entry(c.code);
    // ASSERT rather than EXPECT, since the next line dereferences entry and must not run on a null
    // one.
    ASSERT_NE(entry, nullptr) << c.code;
    EXPECT_EQ(entry->name, c.name) << c.code;
  }
}

TEST(ErrorTable, CodesBetweenAndBeyondTheEntriesHaveNone) {
  // 0x0000 and 0x0001 are widened to 0x1000 and 0x1001, before the first entry; 0x0A00 has a high
  // byte of its own and stays as it is; 0xFFFF makes lower_bound return the end, which must not be
  // dereferenced.
  for (const ErrorCode code :
       std::initializer_list<ErrorCode>{0x0000, 0x0001, 0x1001, 0x100C, 0x1051, 0x10FE, 0x0A00,
                                        0x8002, 0x800E, 0x9001, 0x9800, 0x9A01, 0x9B00, 0xFFFF}) {
    EXPECT_EQ(error_entry(code), nullptr) << code;
  }
}

// Errors are raised by these codes and tests name them by number, so a
// numbered error must stay its number alone.
TEST(ErrorCodes, NumberedErrorsAreTheirNumberAloneTheOthersTheirFullCode) {
  struct Case {
    ErrorCode constant;
    ErrorCode code;
  };
  const Case cases[] = {
      {error::illegal_function_call, 5},
      {error::out_of_string_space, 14},
      {error::file_not_found, 53},
      {error::disk_full, 61},
      {error::bad_file_name, 64},
      {error::path_not_found, 76},
      {error::string_space_corrupt, 0x9000},
      {error::startup_out_of_memory, 0x9802},
      {error::dos_version_fault, 0x9A04},
  };
  for (const Case& c : cases) EXPECT_EQ(c.constant, c.code);
}

TEST(ErrorClass, AHighByteOfZeroMeansANumberedError) {
  EXPECT_EQ(error_class(53), numbered_class);
  EXPECT_EQ(error_class(0x1035), numbered_class);
  EXPECT_EQ(error_class(0x800B), fragment_class);
  EXPECT_EQ(error_class(0x9007), fatal_class);
  EXPECT_EQ(error_class(0x9802), startup_condition_class);
  EXPECT_EQ(error_class(0x9A04), startup_fault_class);
  // 61 is 0x3D, and its zero high byte is filled with 0x10; 0x9A04 already has a class and passes
  // unchanged.
  EXPECT_EQ(full_code(61), 0x103D);
  EXPECT_EQ(full_code(0x9A04), 0x9A04);
}

}  // namespace
}  // namespace tarvolt
