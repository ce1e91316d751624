#include "TextFileTesting.h"

#include "textfile/LineBreaks.h"

#include <string_view>

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;
using textfile_testing::units;

namespace {

// Each row goes through both rules: into the panel (any break to CR LF) and out to the
// clipboard (CR LF to LF).
struct BreaksCase {
    const char *name;
    QString have;
    QString wantCrLf;
    QString wantLf;
};

TEST(LineBreaksTest, EachRuleChangesOnlyTheBreaksItNames)
{
    const QString run = QString(40, u'x') + u"č"_s;
    const BreaksCase cases[] = {
        {"Empty", {}, {}, {}},
        {"NoBreak", run, run, run},
        {"CrLf", u"a\r\nb"_s, u"a\r\nb"_s, u"a\nb"_s},
        {"LoneLf", u"a\nb"_s, u"a\r\nb"_s, u"a\nb"_s},
        {"LoneCr", u"a\rb"_s, u"a\r\nb"_s, u"a\rb"_s},
        {"LfCrIsTwoBreaks", u"a\n\rb"_s, u"a\r\n\r\nb"_s, u"a\n\rb"_s},
        {"CrCrLfIsTwoBreaks", u"a\r\r\nb"_s, u"a\r\n\r\nb"_s, u"a\r\nb"_s},
        {"CrLfLf", u"a\r\n\nb"_s, u"a\r\n\r\nb"_s, u"a\n\nb"_s},
        {"OnlyBreaks", u"\r\n\n\r\r\n"_s, u"\r\n\r\n\r\n\r\n"_s, u"\n\n\r\n"_s},
        {"TrailingCr", u"a\r"_s, u"a\r\n"_s, u"a\r"_s},
        {"LeadingLf", u"\nb"_s, u"\r\nb"_s, u"\nb"_s},
        {"LongRunsBetweenBreaks", run + u"\n"_s + run + u"\r\n"_s + run, run + u"\r\n"_s + run + u"\r\n"_s + run,
         run + u"\n"_s + run + u"\n"_s + run},
        {"SurrogatesAndNulUntouched", units(u"\xD83D\xDE00\n\xDC00\r\xD800\r\n\0"sv),
         units(u"\xD83D\xDE00\r\n\xDC00\r\n\xD800\r\n\0"sv), units(u"\xD83D\xDE00\n\xDC00\r\xD800\n\0"sv)},
    };
    for (const BreaksCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textfile::withCrLfBreaks(c.have), c.wantCrLf) << "have " << ::testing::PrintToString(c.have);
        EXPECT_EQ(textfile::withLfBreaks(c.have), c.wantLf) << "have " << ::testing::PrintToString(c.have);
        // The same a hundred thousand times over, each rule in one go: no case ends with a
        // CR and starts with an LF, so no break pairs across two repetitions.
        constexpr int Times = 100'000;
        const QString many = c.have.repeated(Times);
        EXPECT_TRUE(textfile::withCrLfBreaks(many) == c.wantCrLf.repeated(Times));
        EXPECT_TRUE(textfile::withLfBreaks(many) == c.wantLf.repeated(Times));
        EXPECT_TRUE(many == c.have.repeated(Times)) << "a rule changed the string it was given";
    }
}

// A pasted piece is a view into a longer text: a CR at its end is a break of its own even
// when an LF follows outside, and an LF at its start is one even after a CR outside.
TEST(LineBreaksTest, CrLfRuleReadsOnlyTheView)
{
    const QString text = u"a\r\nb"_s;
    EXPECT_EQ(textfile::withCrLfBreaks(QStringView(text).first(2)), u"a\r\n"_s);
    EXPECT_EQ(textfile::withCrLfBreaks(QStringView(text).sliced(2)), u"\r\nb"_s);
}

} // namespace
