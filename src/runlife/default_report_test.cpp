/*
 * Holds the texts made by default_report and startup_failure_text to their exact bytes, and
 * code_address to its fixed form. Expected lines take the address from code_address itself, so the
 * digits that stem from a file name are nowhere written out.
 */
#include "runlife/default_report.h"

#include <gtest/gtest.h>

#include <string_view>

#include "errors/error_table.h"

namespace tarvolt {
namespace {

TEST(DefaultReport, NumberedErrorGivesTheWholeLine) {
  const RunError raised{61, CallSite{"src/channels/channels.cpp", 0x1A2}};
  const Text address = code_address(raised.site);
  // The number 61 is 0x3D, found in the table as 0x103D. The second blank before "at" comes from
  // the text " at address ", which starts with one of its own.
  EXPECT_EQ(default_report(raised).view(),
            "\r\nDisk full in module TARVOLT  at address " + address + "\r\n");
  ASSERT_EQ(address.size(), 9U);
  EXPECT_EQ(address.substr(4), ":01A2");
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF:"), Text::npos);
}

TEST(DefaultReport, FatalConditionHasTheSameForm) {
  const RunError raised{0x9000, CallSite{"a.cpp", 7}};
  EXPECT_EQ(default_report(raised).view(),
            "\r\nString space corrupt in module TARVOLT  at address " + code_address(raised.site) +
                "\r\n");
}

TEST(DefaultReport, StartUpConditionIsTheTextAlone) {
  // A code of class 0x98 prints no module and no address, so the call site given here leaves no
  // trace.
  EXPECT_EQ(default_report(RunError{0x9803, CallSite{"a.cpp", 7}}).view(),
            "\r\nDOS memory-arena error\r\n");
}

TEST(DefaultReport, NumbersOutsideTheTableReadUnprintable) {
  // Two bytes of line end and the 17 of the text make 19; what follows them is left open.
  EXPECT_EQ(default_report(RunError{1, CallSite{"a.cpp", 1}}).view().substr(0, 19),
            "\r\nUnprintable error");
}

// The room of a report is checked against a reckoning of its frame at
// compile time; this holds that reckoning to the reports as they are made.
TEST(DefaultReport, EveryTextOfTheTableFitsWholeInEitherForm) {
  for (const ErrorEntry& entry : error_table) {
    const ReportBytes report = default_report(RunError{entry.code, CallSite{"a.cpp", 0xFFFF}});
    EXPECT_NE(report.view().find(entry.text), std::string_view::npos) << entry.name;
    EXPECT_TRUE(report.view().ends_with("\r\n")) << entry.name;
    EXPECT_TRUE(startup_failure_text(entry.code).view().ends_with(entry.text)) << entry.name;
  }
}

TEST(CodeAddress, DependsOnTheFileNameAndLineOnly) {
  EXPECT_EQ(code_address(CallSite{"/build/one/src/x.cpp", 12}),
            code_address(CallSite{"/elsewhere/src/x.cpp", 12}));
  EXPECT_EQ(code_address(CallSite{"/build/one/src/x.cpp", 12}),
            code_address(CallSite{R"(C:\build\src\x.cpp)", 12}));
  EXPECT_NE(code_address(CallSite{"x.cpp", 12}), code_address(CallSite{"y.cpp", 12}));
  EXPECT_NE(code_address(CallSite{"x.cpp", 12}), code_address(CallSite{"x.cpp", 13}));
}

TEST(StartupFailure, FaultsAreLedByRunTimeError) {
  // Of these three only the 0x9A code gets the lead; the other two are printed bare, without even
  // a line end before them.
  EXPECT_EQ(startup_failure_text(0x9A04).view(),
            "\r\nrun-time error R6004\r\n- DOS 2.10 or later required");
  EXPECT_EQ(startup_failure_text(0x9802).view(), "Out of memory");
  EXPECT_EQ(startup_failure_text(0x9007).view(), "Out of stack space");
}

}  // namespace
}  // namespace tarvolt
