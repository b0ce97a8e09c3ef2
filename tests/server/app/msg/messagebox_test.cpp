/*
 * Drives CMessageBox through a scripted presenter that takes the place of the screen: tests show
 * boxes, press buttons in code and read back who was answered. Reports equal in text, caption,
 * style and help id share one message; other messages wait and come up one at a time. A Caller
 * hands its bound return to ShowModeless, gets the button through it and appends to a shared log.
 * Several tests destroy callers or the box, or open further boxes, while an answer is still being
 * delivered.
 */
#include "server/app/msg/messagebox.h"
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A caller that waits for a box's answer and logs it as "name:button".
struct Caller {
    Caller(std::vector<std::string>& log, std::string name)
        : log(log), name(std::move(name)), answer(this, &Caller::OnAnswer)
    {
    }
    void OnAnswer(int button)
    {
        // Logged before then runs, so the entry stands even if then destroys the box or opens a
        // nested one.
        log.push_back(name + ":" + std::to_string(button));
        if (then)
            then(button);
    }

    std::vector<std::string>& log;
    std::string name;
    std::function<void(int)> then; // runs inside the answer
    CMsgBoxBoundReturn<Caller> answer;
};

// Members are destroyed in reverse order: the box goes first, while the callers, their log and the
// presenter still exist. The box is held by pointer so that a test can destroy it in mid-answer.
class MessageBoxTest : public testing::Test {
protected:
    Caller& MakeCaller(const std::string& name)
    {
        // The return inside a Caller is bound to the Caller's address. A separate allocation for
        // each keeps that address, and the reference handed out, valid as the vector grows.
        callers.push_back(std::make_unique<Caller>(log, name));
        return *callers.back();
    }
    bool Show(Caller& c, const std::string& text, const std::string& caption = "Caption",
              std::uint32_t style = MB_OK | MB_ICONSTOP, std::uint32_t help = 0)
    {
        return box->ShowModeless(&c.answer, text, caption, style, help);
    }

    ScriptedMsgBoxPresenter screen;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Caller>> callers;
    std::unique_ptr<CMessageBox> box = std::make_unique<CMessageBox>();
};

TEST_F(MessageBoxTest, IdenticalReportsShareOneBoxAndAreAllAnswered)
{
    Caller& a = MakeCaller("a");
    Caller& b = MakeCaller("b");
    Caller& c = MakeCaller("c");
    Caller& other = MakeCaller("other");
    ASSERT_TRUE(Show(a, "Link failed.", "COM1", MB_RETRYCANCEL | MB_ICONSTOP));
    ASSERT_TRUE(Show(b, "Link failed.", "COM1", MB_RETRYCANCEL | MB_ICONSTOP));
    // Same text, another caption: another message.
    ASSERT_TRUE(Show(other, "Link failed.", "COM2", MB_RETRYCANCEL | MB_ICONSTOP));
    ASSERT_TRUE(Show(c, "Link failed.", "COM1", MB_RETRYCANCEL | MB_ICONSTOP));

    EXPECT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Beeps(), 1) << "only the first box sounds";
    // Messages are counted here, not callers: COM1 and COM2. The COM1 message alone has three
    // callers, found under its key with style 5 | 0x10 = 0x15.
    EXPECT_EQ(box->PendingCount(), 2u);
    EXPECT_EQ(box->PendingCallers({"Link failed.", "COM1", 0x15, 0}), 3u);

    ASSERT_TRUE(screen.Press(IDRETRY));
    EXPECT_EQ(log, (std::vector<std::string>{"a:4", "b:4", "c:4"}));

    ASSERT_EQ(screen.OpenCount(), 1u) << "the waiting message comes up after the answer";
    EXPECT_EQ(screen.Open().caption, "COM2");
    EXPECT_EQ(screen.Beeps(), 1) << "a waiting message comes up without a sound";
    ASSERT_TRUE(screen.Press(IDCANCEL));
    EXPECT_EQ(log.back(), "other:2");
    EXPECT_EQ(screen.OpenCount(), 0u);
    EXPECT_FALSE(box->IsShowing());
    EXPECT_EQ(box->PendingCount(), 0u);
}

TEST_F(MessageBoxTest, WaitingMessagesComeUpInBucketOrderNewestFirstWithinABucket)
{
    // (first character + style + help) >> 4, modulo 17.
    const CMessageBox::CMsg x{"A x", "c", 0x10, 0}, y{"B y", "c", 0x10, 0}, z{"! z", "c", 0x10, 0};
    // 'A' is 65, and (65 + 16) >> 4 = 5; 'B' gives 82 >> 4 = 5, the same bucket; '!' gives (33 +
    // 16) >> 4 = 3. Lower buckets come first, so z is shown before y and x although it was
    // reported last.
    ASSERT_EQ(x.Hash() % 17, 5u);
    ASSERT_EQ(y.Hash() % 17, 5u);
    ASSERT_EQ(z.Hash() % 17, 3u);

    Caller& first = MakeCaller("first");
    ASSERT_TRUE(Show(first, "Q first", "c"));
    for (const auto* m : {&x, &y, &z})
        ASSERT_TRUE(box->ShowModeless(&MakeCaller(m->text).answer, m->text, m->caption, m->style, m->helpId));

    std::vector<std::string> shown;
    while (screen.OpenCount() == 1) {
        shown.push_back(screen.Open().text);
        ASSERT_TRUE(screen.Press(IDOK));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Q first", "! z", "B y", "A x"}));
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(MessageBoxTest, HashTakesTheFirstCharacterAsASignedByte)
{
    // 0xE9 as a signed byte is -23; -23 + 16 = -7, which is 0xFFFFFFF9 unsigned, and shifted right
    // by 4 gives 0x0FFFFFFF. Taken as unsigned, the byte would give 249 >> 4 = 15.
    EXPECT_EQ((CMessageBox::CMsg{"\xE9t\xE9", "", 0x10, 0}.Hash()), 0x0FFFFFFFu);
    EXPECT_EQ((CMessageBox::CMsg{"", "", 0x15, 0x39030}.Hash()), (0x15u + 0x39030u) >> 4);
}

TEST_F(MessageBoxTest, ModalStylesAnswerBeforeTheCallReturns)
{
    for (std::uint32_t modality : {MB_TASKMODAL, MB_SYSTEMMODAL}) {
        Caller& c = MakeCaller("modal");
        // The answer must be queued beforehand, because Show does not return until the box is
        // answered.
        screen.QueueModalAnswer(IDNO);
        EXPECT_TRUE(Show(c, "Sure?", "Ask", MB_YESNO | modality));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "modal:7");
        EXPECT_EQ(screen.OpenCount(), 0u);
        EXPECT_TRUE(screen.History().back().modal);
        log.clear();
    }
}

TEST_F(MessageBoxTest, BoxesThatCannotBeShownAreDroppedWithoutAnswer)
{
    Caller& c = MakeCaller("c");
    screen.FailNextOpen();
    EXPECT_FALSE(Show(c, "text"));
    EXPECT_FALSE(box->IsShowing());
    EXPECT_EQ(box->PendingCount(), 0u);

    // The low four bits choose the button set. 6 and 0xF lie past MB_RETRYCANCEL, which is 5; they
    // are refused and leave nothing pending.
    EXPECT_FALSE(Show(c, "text", "c", 6 | MB_ICONSTOP)) << "unknown button set";
    EXPECT_FALSE(Show(c, "text", "c", 0xF)) << "unknown button set";
    EXPECT_EQ(box->PendingCount(), 0u);
    EXPECT_TRUE(log.empty());

    // Nothing was left half-done: the next report shows normally.
    ASSERT_TRUE(Show(c, "text"));
    ASSERT_TRUE(screen.Press(IDOK));
    // A single entry: the three failed calls left no caller behind that this press would answer
    // too.
    EXPECT_EQ(log, (std::vector<std::string>{"c:1"}));
}

TEST_F(MessageBoxTest, EscapeAnswersCancelAndHelpKeepsTheBoxUp)
{
    Caller& c = MakeCaller("c");
    ASSERT_TRUE(Show(c, "no help", "c", MB_OK));
    EXPECT_FALSE(screen.PressHelp()) << "no Help button without a help id";
    // F1 asks for help even on a box without a Help button, with id 0, and leaves the box up.
    // Escape then answers 2, IDCANCEL, although the box was shown with MB_OK.
    ASSERT_TRUE(screen.PressF1());
    ASSERT_TRUE(screen.PressEscape());
    EXPECT_EQ(log, (std::vector<std::string>{"c:2"}));

    ASSERT_TRUE(Show(c, "with help", "c", MB_OK, 0x39030));
    EXPECT_TRUE(screen.Open().HasButton(IDHELP));
    ASSERT_TRUE(screen.PressHelp());
    EXPECT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.HelpRequests(), (std::vector<std::uint32_t>{0, 0x39030}))
        << "contents without a help id, the topic with one";
    EXPECT_EQ(box->GetCurrent().style, MB_OK | MB_HELP) << "a help id adds MB_HELP to the key";
}

TEST_F(MessageBoxTest, DestroyingTheBoxCallsNobody)
{
    Caller& c = MakeCaller("c");
    ASSERT_TRUE(Show(c, "one"));
    ASSERT_TRUE(Show(c, "two"));
    box.reset();
    EXPECT_EQ(screen.OpenCount(), 0u);
    EXPECT_TRUE(log.empty());
}

// Answer callbacks whose owner is destroyed are withdrawn: no call into a freed object.
TEST_F(MessageBoxTest, CallbackOfADestroyedOwnerIsNeverCalled)
{
    auto gone = std::make_unique<Caller>(log, "gone");
    Caller& stays = MakeCaller("stays");
    ASSERT_TRUE(Show(*gone, "text"));
    ASSERT_TRUE(Show(stays, "text"));
    // gone now waits on two messages, the one on screen and a queued one; its destructor must
    // withdraw it from both.
    ASSERT_TRUE(Show(*gone, "queued"));
    gone.reset();

    ASSERT_TRUE(screen.Press(IDOK));
    EXPECT_EQ(log, (std::vector<std::string>{"stays:1"}));
    ASSERT_EQ(screen.OpenCount(), 1u) << "the message itself stays";
    EXPECT_EQ(screen.Open().text, "queued");
    ASSERT_TRUE(screen.Press(IDOK));
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(MessageBoxTest, OwnerDestroyedByAnEarlierCallbackOfTheSameAnswerIsSkipped)
{
    auto victim = std::make_unique<Caller>(log, "victim");
    Caller& killer = MakeCaller("killer");
    Caller& last = MakeCaller("last");
    // Callers are answered in the order they reported, so victim dies just before its turn, while
    // the answer is being handed round. It must be skipped without losing last, who comes after
    // it.
    killer.then = [&](int) { victim.reset(); };
    ASSERT_TRUE(Show(killer, "text"));
    ASSERT_TRUE(Show(*victim, "text"));
    ASSERT_TRUE(Show(last, "text"));
    ASSERT_TRUE(screen.Press(IDOK));
    EXPECT_EQ(log, (std::vector<std::string>{"killer:1", "last:1"}));
}

TEST_F(MessageBoxTest, ExplicitWithdrawCoversPlainObjectReturns)
{
    struct Plain {
        void OnAnswer(int b) { got = b; }
        int got = 0;
    } plain;
    CMsgBoxObjReturn<Plain> answer(&plain, &Plain::OnAnswer);
    ASSERT_TRUE(box->ShowModeless(&answer, "text", "c", MB_OK, 0));
    // Withdraw needs no box, only the return. The message stays on screen with no callers, and
    // pressing its button calls nobody.
    CMessageBox::Withdraw(&answer);
    EXPECT_EQ(box->PendingCallers(box->GetCurrent()), 0u);
    ASSERT_TRUE(screen.Press(IDOK));
    EXPECT_EQ(plain.got, 0);
}

TEST_F(MessageBoxTest, CallbackMayDestroyTheBoxItAnswers)
{
    Caller& closer = MakeCaller("closer");
    Caller& after = MakeCaller("after");
    // Destroys the box from inside its own answer. Delivery must stop there: after, who shares the
    // message, gets no call, and the waiting "another" does not come up.
    closer.then = [&](int) { box.reset(); };
    ASSERT_TRUE(Show(closer, "text"));
    ASSERT_TRUE(Show(after, "text"));
    ASSERT_TRUE(Show(after, "another"));
    ASSERT_TRUE(screen.PressEscape());
    EXPECT_EQ(log, (std::vector<std::string>{"closer:2"}));
    EXPECT_EQ(screen.OpenCount(), 0u);
}

TEST_F(MessageBoxTest, OwnerDestroyedDuringAModalLoopIsNotCalled)
{
    auto gone = std::make_unique<Caller>(log, "gone");
    // Plays the modal loop: the caller dies while ShowModeless is still waiting for the button.
    // The call still returns true.
    screen.onModal = [&](const afx::ModalMsgBox&) {
        gone.reset();
        return IDOK;
    };
    EXPECT_TRUE(Show(*gone, "text", "c", MB_OK | MB_TASKMODAL));
    EXPECT_TRUE(log.empty());
}

// An answer that opens another box loses or duplicates no pending report.
TEST_F(MessageBoxTest, ReportingTheSameMessageFromItsAnswerGetsAFreshBox)
{
    Caller& retrier = MakeCaller("retrier");
    Caller& other = MakeCaller("other");
    int retries = 0;
    retrier.then = [&](int button) {
        // The counter lets only the first Retry report again. That report has the same key as the
        // message being answered, so it must start a new message with retrier as its one caller,
        // and not join the list now being answered.
        if (button == IDRETRY && ++retries == 1)
            Show(retrier, "failed", "COM1", MB_RETRYCANCEL);
    };
    ASSERT_TRUE(Show(retrier, "failed", "COM1", MB_RETRYCANCEL));
    ASSERT_TRUE(Show(other, "failed", "COM1", MB_RETRYCANCEL));
    ASSERT_TRUE(screen.Press(IDRETRY));
    EXPECT_EQ(log, (std::vector<std::string>{"retrier:4", "other:4"}))
        << "the report made inside the answer is not answered by the same press";
    ASSERT_EQ(screen.OpenCount(), 1u) << "nor dropped with the answered list";
    EXPECT_EQ(box->PendingCallers(box->GetCurrent()), 1u);
    ASSERT_TRUE(screen.Press(IDCANCEL));
    EXPECT_EQ(log.back(), "retrier:2");
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(screen.OpenCount(), 0u);
}

TEST_F(MessageBoxTest, AnswerThatShowsAnotherMessageKeepsOneBoxAndAnswersEveryone)
{
    Caller& opener = MakeCaller("opener");
    Caller& waiting = MakeCaller("waiting");
    Caller& fresh = MakeCaller("fresh");
    opener.then = [&](int) { Show(fresh, "fresh"); };
    ASSERT_TRUE(Show(opener, "first"));
    ASSERT_TRUE(Show(waiting, "waiting"));
    ASSERT_TRUE(screen.Press(IDOK));
    EXPECT_EQ(screen.OpenCount(), 1u) << "never two windows for one message box";

    std::vector<std::string> order;
    while (screen.OpenCount() > 0) {
        ASSERT_EQ(screen.OpenCount(), 1u);
        order.push_back(screen.Open().text);
        ASSERT_TRUE(screen.Press(IDOK));
    }
    EXPECT_EQ(order.size(), 2u);
    // Sorted because the test leaves open whether "fresh" or "waiting" comes up first.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"fresh:1", "opener:1", "waiting:1"}));
    EXPECT_EQ(box->PendingCount(), 0u);
}

TEST_F(MessageBoxTest, NestedModalLoopInsideAnAnswerMayAnswerTheNextBox)
{
    // The answer of the first box shows a new modeless box and then asks a modal question; the user
    // answers the new box while the modal loop runs.
    Caller& asker = MakeCaller("asker");
    Caller& inner = MakeCaller("inner");
    Caller& waiting = MakeCaller("waiting");
    asker.then = [&](int) {
        Show(inner, "inner");
        box->ShowModal("Sure?", "Ask", MB_YESNO, 0);
    };
    // Called from ShowModal, so this press on inner runs inside the answer to the first box, which
    // has not returned yet. Once both answers are through, exactly one box, the waiting one, must
    // be up.
    screen.onModal = [&](const afx::ModalMsgBox&) {
        EXPECT_EQ(screen.OpenCount(), 1u);
        EXPECT_EQ(screen.Open().text, "inner");
        screen.Press(IDOK);
        return IDYES;
    };
    ASSERT_TRUE(Show(asker, "first"));
    ASSERT_TRUE(Show(waiting, "waiting"));
    ASSERT_TRUE(screen.Press(IDOK));

    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().text, "waiting");
    ASSERT_TRUE(screen.PressEscape());
    EXPECT_EQ(log, (std::vector<std::string>{"asker:1", "inner:1", "waiting:2"}));
    EXPECT_EQ(screen.OpenCount(), 0u);
}

TEST_F(MessageBoxTest, ModalBoxesOfferHelpOnlyWithAnOwner)
{
    struct Owner : afx::MsgBoxOwner {
        void OnBoxHelp(std::uint32_t) override {}
    } owner;
    screen.QueueModalAnswer(IDOK);
    // With no owner set, MB_HELP is taken out of the style and no Help button appears, though both
    // the style and the help id ask for it. MB_SETFOREGROUND is added to what the caller passed.
    EXPECT_EQ(box->ShowModal("t", "c", MB_OK | MB_HELP, 0x39030), IDOK);
    EXPECT_FALSE(screen.History().back().layout.HasButton(IDHELP));
    EXPECT_EQ(screen.History().back().style & MB_HELP, 0u);
    EXPECT_NE(screen.History().back().style & MB_SETFOREGROUND, 0u);

    ASSERT_TRUE(box->SetOwner(&owner));
    // With an owner, a help id alone is enough to add MB_HELP and the button; with id 0 the button
    // is left out.
    box->ShowModal("t", "c", MB_OK, 0x39030);
    EXPECT_TRUE(screen.History().back().layout.HasButton(IDHELP));
    EXPECT_EQ(screen.History().back().layout.helpId, 0x39030u);
    EXPECT_NE(screen.History().back().style & MB_HELP, 0u);
    box->ShowModal("t", "c", MB_OK, 0);
    EXPECT_FALSE(screen.History().back().layout.HasButton(IDHELP));

    EXPECT_EQ(box->ShowModal("t", "c", 7, 0), 0) << "unknown button set";
}

TEST(ScriptedPresenter, BoxMayOutliveThePresenter)
{
    CMessageBox box;
    {
        ScriptedMsgBoxPresenter screen;
        // The box opens with no one to answer. Leaving the block destroys the presenter, which
        // stops being the current one, while the box still counts itself as showing.
        ASSERT_TRUE(box.ShowModeless(nullptr, "t", "c", MB_OK, 0));
        EXPECT_EQ(&afx::MsgBoxPresenter::Current(), &screen);
    }
    EXPECT_TRUE(box.IsShowing());
    EXPECT_EQ(box.ShowModal("t", "c", MB_OK, 0), 0) << "back to the headless presenter";
}

TEST(MessageBoxHeadless, WithoutAPresenterNothingIsShownAndNobodyWaits)
{
    CMessageBox box;
    std::vector<std::string> log;
    Caller c(log, "c");
    // 0 is no button's id, so it tells the caller that no box was shown. ShowModeless returns
    // false for modeless and modal styles alike and keeps no caller pending.
    EXPECT_EQ(box.ShowModal("t", "c", MB_OK, 0), 0);
    EXPECT_FALSE(box.ShowModeless(&c.answer, "t", "c", MB_OK, 0));
    EXPECT_FALSE(box.ShowModeless(&c.answer, "t", "c", MB_OK | MB_TASKMODAL, 0));
    EXPECT_EQ(box.PendingCount(), 0u);
    EXPECT_TRUE(log.empty());
}

} // namespace
