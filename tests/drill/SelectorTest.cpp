#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Drill.h"
#include "FakeHost.h"

namespace drill::test {
namespace {

// Each selector steps through its cycle and its caption always shows the value in force.
TEST(Selectors, CyclesAndCaptions)
{
    struct Case
    {
        const char* name;
        void (Drill::*select)();
        Button button;
        std::vector<std::string> captions;
    };
    const Case cases[] = {
        {"seconds",
         &Drill::SelectSeconds,
         Button::Seconds,
         {"3秒", "4秒", "5秒", "1秒", "2秒", "3秒"}},
        {"questions",
         &Drill::SelectQuestionCount,
         Button::Questions,
         {"20問", "30問", "40問", "50問", "10問", "20問"}},
        {"kind without misses",
         &Drill::SelectKind,
         Button::Kind,
         {"英数", "英単", "かな", "漢字", "英", "英数"}},
        {"cue", &Drill::SelectCue, Button::Cue, {"ON1", "ON2", "OFF", "ON1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        Drill drill(host);
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < c.captions.size(); ++i) {
            (drill.*c.select)();
            shown.push_back(host.Caption(c.button));
        }
        EXPECT_EQ(shown, c.captions);
    }
}

// The fields follow the captions.
TEST(Selectors, FieldsFollowTheCycle)
{
    FakeHost host;
    Drill drill(host);
    std::vector<int> seconds, counts;
    for (int i = 0; i < 5; ++i) {
        drill.SelectSeconds();
        drill.SelectQuestionCount();
        seconds.push_back(drill.State().SecondsPerQuestion);
        counts.push_back(drill.State().QuestionCount);
    }
    EXPECT_EQ(seconds, (std::vector<int>{3, 4, 5, 1, 2}));
    EXPECT_EQ(counts, (std::vector<int>{20, 30, 40, 50, 10}));
}

// Review is offered only after a miss; then the kind cycles through six captions.
TEST(Selectors, ReviewOfferedOnlyAfterAMiss)
{
    FakeHost host;
    FakeClock clock;
    Drill drill(host, [&] { return clock(); });
    drill.StartOrStop();
    while (drill.State().Phase != PhaseIdle) {
        host.view.answer = drill.State().Phase == 2 ? "" : drill.State().CurrentWord;
        drill.Tick();
    }
    ASSERT_EQ(drill.State().MissCount, 1);
    std::vector<std::string> shown;
    for (int i = 0; i < 7; ++i) {
        drill.SelectKind();
        shown.push_back(host.Caption(Button::Kind));
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"英数", "英単", "かな", "漢字", "復習", "英", "英数"}));
}

// Choosing ON1 plays the recorded cue once, ON2 beeps once, OFF is silent.
TEST(Selectors, CueChoicesPreview)
{
    FakeHost host;
    Drill drill(host);
    struct Step
    {
        const char* caption;
        int waves;
        int beeps;
    };
    const Step steps[] = {{"ON1", 1, 0}, {"ON2", 1, 1}, {"OFF", 1, 1}, {"ON1", 2, 1}};
    for (const Step& s : steps) {
        drill.SelectCue();
        EXPECT_EQ(host.Caption(Button::Cue), s.caption);
        EXPECT_EQ(host.waves, s.waves) << s.caption;
        EXPECT_EQ(host.beeps, s.beeps) << s.caption;
    }
}

// Selectors change only their own field and caption.
TEST(Selectors, TouchOnlyTheirOwnField)
{
    FakeHost host;
    Drill drill(host);
    drill.SelectSeconds();
    drill.SelectQuestionCount();
    drill.SelectKind();
    drill.SelectCue();
    const DrillState& s = drill.State();
    EXPECT_EQ(s.Phase, PhaseIdle);
    EXPECT_EQ(s.CorrectCount, 0);
    EXPECT_EQ(s.MissCount, 0);
    EXPECT_TRUE(host.view.question.empty());
    EXPECT_TRUE(host.view.score.empty());
    EXPECT_EQ(host.Caption(Button::StartStop), "");
}

} // namespace
} // namespace drill::test
