#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Drill.h"
#include "FakeHost.h"
#include "SpokenForms.h"

namespace drill::test {
namespace {

using Texts = std::vector<std::string>;

class Announcements : public ::testing::Test
{
protected:
    FakeHost host;
    FakeClock clock;
    Drill drill{host, [this] { return clock(); }};

    const DrillState& State() const { return drill.State(); }

    // Ticks until the run is back to idle, answering the first `right` items correctly; returns
    // the items in the order they were shown.
    Texts FinishRun(int right)
    {
        Texts shown;
        for (int k = 0; State().Phase != PhaseIdle && k < 100; ++k) {
            const bool itemUp = State().Phase >= 2 && State().Phase < PhaseCountdown2;
            if (itemUp) {
                host.view.answer =
                    static_cast<int>(shown.size()) < right ? State().CurrentWord : "?";
                shown.push_back(State().CurrentWord);
            }
            drill.Tick();
        }
        return shown;
    }
    Texts AnnouncedSince(std::size_t from) const
    {
        return {host.announced.begin() + static_cast<long>(from), host.announced.end()};
    }
};

// A whole run is heard as: the countdown once, each item as it appears, the score, each as said.
TEST_F(Announcements, RunIsHeardAsCountdownItemsScore)
{
    drill.ShowSettings();
    drill.StartOrStop();
    const Texts items = FinishRun(7);
    ASSERT_EQ(items.size(), 10u);
    Texts expected = {"さんびょうまえ"};
    for (const std::string& item : items)
        expected.push_back(SpokenItem(item));
    expected.push_back("ななじゅってん");
    EXPECT_EQ(host.announced, expected);
    drill.Tick();
    EXPECT_EQ(host.announced.size(), expected.size()) << "an idle tick says nothing";
}

// Each announcement comes with the text it stands for, not a tick early or late: when an item
// is announced, the question line already shows it.
TEST_F(Announcements, ComeWithTheTextTheyStandFor)
{
    drill.StartOrStop();
    for (int tick = 0; tick < 20 && State().Phase != PhaseIdle; ++tick) {
        const std::size_t before = host.announced.size();
        drill.Tick();
        const Texts said = AnnouncedSince(before);
        ASSERT_LE(said.size(), 1u) << "tick " << tick;
        if (said.empty())
            continue;
        if (State().Phase == PhaseIdle)
            EXPECT_EQ(said[0], SpokenScore(State().Score)) << host.view.score;
        else if (State().Phase == PhaseCountdown3)
            EXPECT_EQ(host.view.question, "(3秒前)") << said[0];
        else
            EXPECT_EQ(said[0], SpokenItem(host.view.question));
    }
    const std::size_t atEnd = host.announced.size();
    drill.StartOrStop();
    drill.Tick();
    drill.Tick();
    EXPECT_EQ(AnnouncedSince(atEnd), Texts{SpokenCountdown}) << "(2秒前) and (1秒前) stay unsaid";
}

// The same item drawn twice in a row is a new item, and is heard again.
TEST_F(Announcements, RepeatedItemIsHeardEachTime)
{
    clock.step = 0; // every draw the same
    drill.StartOrStop();
    const Texts items = FinishRun(10);
    ASSERT_EQ(items.size(), 10u);
    const Texts said = AnnouncedSince(1);
    EXPECT_EQ(Texts(said.begin(), said.end() - 1), Texts(10, SpokenItem(items[0])));
}

// Nothing is heard at start-up, nor for the start or stop key the user has just pressed.
TEST_F(Announcements, StartUpStartAndStopAreSilent)
{
    drill.ShowSettings();
    EXPECT_TRUE(host.announced.empty());
    drill.StartOrStop(); // start requested: shows nothing until the tick
    drill.StartOrStop(); // stop before it
    EXPECT_TRUE(host.announced.empty());
    drill.StartOrStop();
    drill.Tick(); // (3秒前)
    drill.StartOrStop();
    drill.StartOrStop();
    drill.Tick();
    drill.Tick();
    drill.Tick();
    drill.Tick(); // first item
    const std::size_t before = host.announced.size();
    drill.StartOrStop(); // stop during the items
    drill.Tick();
    EXPECT_EQ(AnnouncedSince(before), Texts{});
    EXPECT_EQ(host.announced,
              (Texts{SpokenCountdown, SpokenCountdown, SpokenItem(State().CurrentWord)}));
}

// Every selector press is heard as its new caption, as said, once, whether idle or during a run.
TEST_F(Announcements, SelectorSaysTheCaptionItChose)
{
    struct Row
    {
        const char* name;
        void (Drill::*select)();
        std::string (*said)(const DrillState&);
    };
    const Row rows[] = {
        {"seconds", &Drill::SelectSeconds,
         [](const DrillState& s) { return SpokenSeconds(s.SecondsPerQuestion); }},
        {"questions", &Drill::SelectQuestionCount,
         [](const DrillState& s) { return SpokenQuestionCount(s.QuestionCount); }},
        {"kind", &Drill::SelectKind, [](const DrillState& s) { return SpokenKind(s.DrillMode); }},
        {"cue", &Drill::SelectCue, [](const DrillState& s) { return SpokenCue(s.SoundMode); }},
    };
    for (bool running : {false, true}) {
        if (running) {
            drill.StartOrStop();
            for (int i = 0; i < 5; ++i)
                drill.Tick();
        }
        for (const Row& row : rows) {
            for (int press = 0; press < 7; ++press) {
                const std::size_t before = host.announced.size();
                (drill.*row.select)();
                EXPECT_EQ(AnnouncedSince(before), Texts{row.said(State())})
                    << row.name << " press " << press << (running ? " in a run" : "");
            }
        }
    }
}

// What the window could not show is not announced: a refused timer at the countdown or at the
// first item leaves both unsaid.
TEST_F(Announcements, RefusedTimerSaysNothing)
{
    host.refusedIntervals = {1000};
    drill.StartOrStop();
    drill.Tick();
    EXPECT_TRUE(host.announced.empty());

    host.refusedIntervals = {2000};
    drill.Tick(); // the countdown this time
    drill.Tick();
    drill.Tick();
    drill.Tick(); // the first item, refused
    EXPECT_EQ(host.announced, Texts{SpokenCountdown});
    EXPECT_EQ(host.view.question, "(1秒前)");
}

} // namespace
} // namespace drill::test
