#pragma once

#include <string>

// The drill is a library with no window code of its own. Everything it shows, reads, times or
// sounds goes through this interface, which the Qt window implements and the tests fake.
// All strings are UTF-8.

namespace drill {

// The buttons whose captions the drill writes.
enum class Button
{
    StartStop,
    Seconds,
    Questions,
    Kind,
    Cue,
};

class DrillHost
{
public:
    virtual ~DrillHost() = default;

    // The question line: countdown texts and the item now shown.
    virtual void SetQuestionText(const std::string& text) = 0;

    // The answer box: what the user has committed so far, emptied after every item. Emptying
    // also drops any composition the input method still holds, so nothing typed for one item
    // can land in the next item's answer.
    virtual std::string AnswerText() const = 0;
    virtual void ClearAnswer() = 0;
    // Makes the answer box the window's active control. If another window is active it keeps
    // the keyboard; the drill's window is not raised.
    virtual void FocusAnswer() = 0;

    virtual void SetScoreText(const std::string& text) = 0;
    virtual void SetCaption(Button button, const std::string& caption) = 0;

    // Hands a text to the user's screen reader, queued behind what it is saying, without moving
    // the focus. The drill decides what is worth hearing (see Drill.h); the window only delivers.
    virtual void Announce(const std::string& text) = 0;

    // Sets the period of the drill's tick. A new value restarts the period from now; the value
    // already in force changes nothing. Returns false if the window system refused the timer:
    // then no tick comes until an interval other than the refused one is set.
    virtual bool SetTimerInterval(int milliseconds) = 0;

    // Starts the recorded cue and returns at once; a start while it plays restarts it.
    virtual void StartCue() = 0;
    // Rings the desktop's standard bell and returns at once.
    virtual void RingBell() = 0;
};

} // namespace drill
