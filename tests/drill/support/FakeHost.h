#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Drill.h"
#include "DrillHost.h"

namespace drill::test {

// Stands in for the window: keeps what the drill wrote, logs every call in order, and lets a
// test script the answer box and refuse timer intervals.
class FakeHost : public DrillHost
{
public:
    // What the window shows; two equal Views look the same to the user.
    struct View
    {
        std::string question;
        std::string answer;
        std::string score;
        std::map<Button, std::string> captions;
        int interval = IdleIntervalMs;
        bool operator==(const View&) const = default;
    };

    View view;
    std::vector<std::string> log;
    std::set<int> refusedIntervals;
    int periodRestarts = 0;
    int waves = 0;
    int beeps = 0;
    int focusRequests = 0;
    // What was handed to the screen reader, in order; kept apart from the log, which is what
    // the window shows.
    std::vector<std::string> announced;

    void SetQuestionText(const std::string& text) override
    {
        view.question = text;
        log.push_back("question " + text);
    }
    std::string AnswerText() const override { return view.answer; }
    void ClearAnswer() override
    {
        view.answer.clear();
        log.push_back("clear");
    }
    void FocusAnswer() override { ++focusRequests; }
    void SetScoreText(const std::string& text) override
    {
        view.score = text;
        log.push_back("score " + text);
    }
    void SetCaption(Button button, const std::string& caption) override
    {
        view.captions[button] = caption;
        log.push_back("caption " + caption);
    }
    void Announce(const std::string& text) override { announced.push_back(text); }
    bool SetTimerInterval(int milliseconds) override
    {
        if (refusedIntervals.count(milliseconds))
            return false;
        if (milliseconds != view.interval) {
            view.interval = milliseconds;
            ++periodRestarts;
            log.push_back("interval " + std::to_string(milliseconds));
        }
        return true;
    }
    void StartCue() override
    {
        ++waves;
        log.push_back("wave");
    }
    void RingBell() override
    {
        ++beeps;
        log.push_back("beep");
    }

    std::string Caption(Button button) const
    {
        auto it = view.captions.find(button);
        return it == view.captions.end() ? std::string() : it->second;
    }
};

// A clock that moves one millisecond per reading, or stands still to repeat the same draw.
struct FakeClock
{
    std::uint32_t now = 0;
    std::uint32_t step = 1;
    std::uint32_t operator()()
    {
        const std::uint32_t t = now;
        now += step;
        return t;
    }
};

} // namespace drill::test
