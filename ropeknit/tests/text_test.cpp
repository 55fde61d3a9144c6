// ropeknit and ropeknit2 build the same five million characters; each
// building step is checked on the text it leaves behind.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "stream_knit.hpp"
#include "string_knit.hpp"
#include "text_check.hpp"

namespace {

using ropeknit_test::leading_copies;
using ropeknit_test::text_copies;
using ropeknit_test::word_length;

TEST(KnitText, LeadingCopiesStopsAtTheFirstBrokenCopy) {
    EXPECT_EQ(leading_copies(""), 0u);
    EXPECT_EQ(leading_copies("testeteste"), 2u);
    // The trailing "test" is one character short of a copy, so nine characters count as one.
    EXPECT_EQ(leading_copies("testetest"), 1u);
    EXPECT_EQ(leading_copies("teste teste"), 1u);
    // The capital T breaks the first copy, so the intact second one is not counted.
    EXPECT_EQ(leading_copies("tesTeteste"), 0u);
}

TEST(KnitText, StringAppendsOneMillionCopies) {
    std::string text("");
    ropeknit::knit_string(text);
    // The size is checked as well because the count alone would miss extra characters after the
    // last copy.
    ASSERT_EQ(text.size(), text_copies * word_length);
    EXPECT_EQ(leading_copies(text), text_copies);
}

TEST(KnitText, StreamCopyHoldsOneMillionCopies) {
    std::ostringstream out;
    ropeknit::knit_stream(out);
    EXPECT_TRUE(out.good());
    const std::string text = out.str();
    // A wrong length ends the test here, before the copies are counted.
    ASSERT_EQ(text.size(), text_copies * word_length);
    EXPECT_EQ(leading_copies(text), text_copies);
}

}  // namespace
