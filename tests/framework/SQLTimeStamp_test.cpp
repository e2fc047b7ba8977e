// SQL time stamps: conversion to and from day counts, validation and text.
#include "framework/SQLTimeStamp.h"

#include <gtest/gtest.h>

#include "framework/FormatSettings.h"
#include "platform/Exception.h"

namespace {

// Hands back the message instead of the exception, so that a test can compare the exact text with
// EXPECT_EQ. The fixed text at the end makes a missing exception show up as a plain mismatch, and
// an exception of another class passes through to the test runner.
template <class F> std::string ConvertErrorOf(F&& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return "<no EConvertError>";
}

TEST(SQLTimeStamp, RoundTripsThroughDayCounts) {
    const TSQLTimeStamp cases[] = {
        {2024, 2, 29, 23, 59, 59, 999}, {1899, 12, 30, 0, 0, 0, 0},
        {1899, 12, 29, 6, 0, 0, 0}, // before day 0: the time stays a time of day
        {1, 1, 1, 12, 30, 0, 500},      {9999, 12, 31, 23, 59, 59, 999},
    };
    for (const auto& ts : cases) {
        TDateTime d = SQLTimeStampToDateTime(ts);
        EXPECT_EQ(DateTimeToSQLTimeStamp(d), ts) << ts.Year << "-" << ts.Month << "-" << ts.Day;
    }
    // Before day 0 the fraction still counts forward from midnight: day -1 at 06:00 is -1 with
    // 0.25 written after it, -1.25, not the arithmetic sum -0.75.
    EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
    EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp), 0);
}

TEST(SQLTimeStamp, InvalidFieldsRaise) {
    EXPECT_EQ(ConvertErrorOf([] {
                  SQLTimeStampToDateTime({2023, 2, 29, 0, 0, 0, 0});
              }),
              "Invalid argument to date encode");
    EXPECT_EQ(ConvertErrorOf([] {
                  // The date is valid here, so the message has to come from the time step; hour 24
                  // is out of range.
                  SQLTimeStampToDateTime({2023, 2, 28, 24, 0, 0, 0});
              }),
              "Invalid argument to time encode");
    EXPECT_THROW(SQLTimeStampToDateTime({2023, 2, 28, 0, 0, 0, 1000}), EConvertError);
    EXPECT_EQ(ConvertErrorOf([] {
                  CheckSqlTimeStamp({2023, 13, 1, 0, 0, 0, 0});
              }),
              "Invalid SQL date/time values");
    EXPECT_NO_THROW(CheckSqlTimeStamp(NullSQLTimeStamp));
    // The 5 is a marker: a failed try must leave the caller's value alone.
    TDateTime d = 5;
    EXPECT_FALSE(TryDateTimeFromSQLTimeStamp({2023, 0, 1, 0, 0, 0, 0}, d));
    EXPECT_EQ(d, 5);
}

TEST(SQLTimeStamp, Text) {
    TFormatSettings br = TFormatSettings::Brazil();
    // Brazilian order puts the day first, so 05/03 is 5 March.
    EXPECT_EQ(StrToSQLTimeStamp("05/03/2024 14:07:09", br), (TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 0}));
    EXPECT_EQ(ConvertErrorOf([&] { StrToSQLTimeStamp("31/02/2024", br); }),
              "Could not parse SQL TimeStamp string");
    EXPECT_EQ(SQLTimeStampToStr("yyyy-mm-dd hh:nn:ss.zzz", {2024, 3, 5, 14, 7, 9, 45}),
              "2024-03-05 14:07:09.045");
}

TEST(SQLTimeStamp, OffsetKeepsTheLocalFields) {
    TSQLTimeStampOffset o = DateTimeToSQLTimeStampOffset(EncodeDateTime(2021, 1, 1, 1, 30, 0, 0), 3, 0);
    // The offset is stored beside the fields and not applied to them: 01:30 stays 01:30, and
    // converting back gives the same day count.
    EXPECT_EQ(o.Hour, 1);
    EXPECT_EQ(o.TimeZoneHour, 3);
    EXPECT_DOUBLE_EQ(SQLTimeStampOffsetToDateTime(o), EncodeDateTime(2021, 1, 1, 1, 30, 0, 0));
    EXPECT_EQ(SQLTimeStampOffsetToSQLTimeStamp(o), (TSQLTimeStamp{2021, 1, 1, 1, 30, 0, 0}));
}

} // namespace
