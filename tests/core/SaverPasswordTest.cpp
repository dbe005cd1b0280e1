/*
 * Tests the saver password functions against ScriptedSystem, a password service whose answers each
 * case sets and which logs every call in order. VerifySaverPassword reads the password setting
 * first and asks only when that setting is on. It returns false only for a wrong answer, while a
 * missing answer or a failing dialog lets the saver close. ChangeSaverPassword returns -1 when the
 * service gives nothing or fails, and each failure writes one line to standard error.
 */
#include "core/SaverPassword.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A password service whose answers each case sets; it records the steps
// the algorithm takes.
class ScriptedSystem : public TSaverSystem {
public:
    // The override of the same purpose returns setting, answer or change, unless its Throws flag
    // makes it throw instead.
    std::optional<int32_t> setting;
    bool settingThrows = false;
    std::optional<bool> answer;
    bool askThrows = false;
    std::optional<int32_t> change;
    std::vector<std::string> steps;
    // This stays 0 until AskPassword runs, so the check below applies only to cases that asked.
    uint32_t askedOwner = 0;

    std::optional<int32_t> PasswordSetting() override
    {
        steps.push_back("setting");
        if (settingThrows)
            throw std::runtime_error("stored as bytes");
        return setting;
    }
    std::optional<bool> AskPassword(uint32_t owner) override
    {
        steps.push_back("ask");
        askedOwner = owner;
        if (askThrows)
            throw std::runtime_error("dialog failed");
        return answer;
    }
    std::optional<int32_t> ChangePassword(uint32_t owner) override
    {
        steps.push_back("change " + std::to_string(owner));
        return change;
    }
    void SetRunningState(bool running) override { steps.push_back(running ? "running" : "not running"); }
    void ShowCursor(bool show) override { steps.push_back(show ? "cursor up" : "cursor down"); }
};

} // namespace

TEST(VerifySaverPassword, AsksOnlyWhenThePasswordIsOn)
{
    struct Case {
        const char *what;
        std::optional<int32_t> setting;
        bool settingThrows;
        std::optional<bool> answer;
        bool askThrows;
        // toggle says whether the cursor is raised before the dialog and lowered after it. With
        // toggle false the steps hold no cursor entries.
        bool toggle;
        bool mayClose;
        std::vector<std::string> steps;
    } cases[] = {
        {"no setting", std::nullopt, false, false, false, true, true, {"setting"}},
        {"setting 0", 0, false, false, false, true, true, {"setting"}},
        {"stored as bytes", std::nullopt, true, false, false, true, true, {"setting"}},
        {"no verifier", 1, false, std::nullopt, false, true, true, {"setting", "cursor up", "ask", "cursor down"}},
        {"right password", 1, false, true, false, true, true, {"setting", "cursor up", "ask", "cursor down"}},
        {"wrong password", 1, false, false, false, true, false, {"setting", "cursor up", "ask", "cursor down"}},
        {"wrong password, cursor shown", 1, false, false, false, false, false, {"setting", "ask"}},
        {"verifier fails", 1, false, false, true, true, true, {"setting", "cursor up", "ask", "cursor down"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSystem system;
        system.setting = c.setting;
        system.settingThrows = c.settingThrows;
        system.answer = c.answer;
        system.askThrows = c.askThrows;
        EXPECT_EQ(VerifySaverPassword(system, 0x1e00007, c.toggle), c.mayClose);
        EXPECT_EQ(system.steps, c.steps);
        if (system.askedOwner) {
            // The owner handed to VerifySaverPassword must reach AskPassword unchanged.
            EXPECT_EQ(system.askedOwner, 0x1e00007u);
        }
    }
}

TEST(ChangeSaverPassword, ReturnsTheServiceAnswerOrMinusOne)
{
    ScriptedSystem system;
    // With change left empty the result is -1, and the owner still reaches the service.
    EXPECT_EQ(ChangeSaverPassword(system, 5678), -1);
    EXPECT_EQ(system.steps, std::vector<std::string>{"change 5678"});
    system.change = 0;
    EXPECT_EQ(ChangeSaverPassword(system, 5678), 0);
}

TEST(SetSaverRunning, MovesTheCursorCountOnlyWhenAsked)
{
    ScriptedSystem system;
    // A false second argument marks the saver running and lowers the cursor count. A true one
    // marks it not running and raises the count, but only when the third argument is true.
    SetSaverRunning(system, false, true);
    SetSaverRunning(system, true, true);
    EXPECT_EQ(system.steps, (std::vector<std::string>{"running", "cursor down", "not running", "cursor up"}));

    // With the cursor shown the start leaves it alone, and the end still
    // raises the count once.
    TCursorDisplayCount count;
    ScriptedSystem shown;
    SetSaverRunning(shown, false, false);
    SetSaverRunning(shown, true, true);
    EXPECT_EQ(shown.steps, (std::vector<std::string>{"running", "not running", "cursor up"}));
    // One step up makes the count 1 and visible. Two steps down after it leave the cursor hidden.
    count.Step(true);
    EXPECT_EQ(count.Count(), 1);
    EXPECT_TRUE(count.Visible());
    count.Step(false);
    count.Step(false);
    EXPECT_FALSE(count.Visible());
}

TEST(SaverPassword, AFailingServiceLeavesOneLineOnStandardError)
{
    // Texts of their own: the report writes each text once per process.
    struct FailingSystem : ScriptedSystem {
        std::optional<int32_t> ChangePassword(uint32_t) override { throw std::runtime_error("change service gone"); }
        std::optional<bool> AskPassword(uint32_t) override { throw std::runtime_error("check dialog gone"); }
    } system;
    system.setting = 1;

    testing::internal::CaptureStderr();
    EXPECT_EQ(ChangeSaverPassword(system, 5678), -1);
    // A throwing dialog lets the saver close, as with no answer.
    EXPECT_TRUE(VerifySaverPassword(system, 5678, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "websaver: password change: change service gone\n"
              "websaver: password check: check dialog gone\n");
}
