// The port field's rule, and the GTK dialogs on a virtual display: the port field refuses
// what is not a whole number, the login dialog hides the password and stays open when the
// save refuses (an empty password), the splash turns to its ready state and closes.
#include "app/platform/dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/only_integer_formatter.h"
#include "tests/app/virtual_display.h"
#include "tests/foundation/folder_fixture.h"

namespace osb::test {
namespace {

// Each row pairs a text with the verdict expected from isPartialStringValid. An empty text,
// surrounding spaces and a leading sign before digits pass, while a lone sign, an inner space, a
// decimal point, a hex prefix or non-ASCII digits fail.
TEST(OnlyIntegerValueFormatter, AdmitsAnEmptyTextOrOneWholeNumber) {
    struct row {
        const char* text;
        bool valid;
    } rows[] = {
        {"", true},     {"8080", true},  {" 8080 ", true}, {"-1", true}, {"+12", true},
        {"80a", false}, {"8 0", false},  {"+", false},     {"-", false}, {" ", false},
        {"1.5", false}, {"0x10", false}, {"١٢", false},
    };
    // The row's text is printed with any failure, so a bad verdict names its input.
    for (const auto& r : rows)
        EXPECT_EQ(OnlyIntegerValueFormatter::isPartialStringValid(r.text), r.valid) << r.text;
}

// Each test skips when Xvfb is absent, and otherwise points DISPLAY at the virtual display before
// GTK starts, so gtk_init_check has a screen.
class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (virtual_display().empty()) GTEST_SKIP() << "Xvfb is not installed";
        env.set("DISPLAY", virtual_display());
        env.set("NO_AT_BRIDGE", "1");  // no accessibility bus in the tests
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    // Runs pending GTK events without blocking, for at most 100 rounds, so a source that keeps
    // firing cannot hang the test; each test calls it last to flush its closed windows.
    static void settle() {
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    scoped_env env;
};

TEST_F(Dialogs, ThePortFieldTakesOnlyAWholeNumber) {
    platform::CustomPortDialog dialog;
    dialog.title = "Custom Public Port";
    dialog.label = "Custom Port:";
    dialog.defaultPort = "8080";
    std::vector<std::string> saved;
    dialog.saveBlock = [&](const std::string& text) {
        saved.push_back(text);
        return control_reply{true,
                             "Custom Public Port\nYou need to restart the server to apply "
                             "this change.\n"};
    };
    dialog.show();
    ASSERT_TRUE(dialog.visible());
    GtkEditable* field = GTK_EDITABLE(dialog.field());
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(field)), "8080");
    // Position 4 is the end of "8080"; GTK moves `at` past whatever it inserts, so it is reset
    // before the second insert.
    gint at = 4;
    gtk_editable_insert_text(field, "x", 1, &at);  // refused with a beep
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(field)), "8080");
    at = 4;
    gtk_editable_insert_text(field, "1", 1, &at);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(field)), "80801");
    // The field's text reaches saveBlock, and an ok reply hides the dialog.
    dialog.updateCustomPrivatePort();
    EXPECT_EQ(saved, std::vector<std::string>{"80801"});
    EXPECT_FALSE(dialog.visible());
    settle();
}

// The save block refuses an empty password, so the test can see the dialog stay open.
TEST_F(Dialogs, TheLoginDialogHidesThePasswordAndStaysOpenWhenRefused) {
    platform::LoginDialog dialog;
    dialog.username = "alice";
    std::vector<std::pair<std::string, std::string>> saved;
    dialog.saveBlock = [&](const std::string& user, const std::string& password) {
        saved.emplace_back(user, password);
        if (password.empty())
            return control_reply{false, "An empty password is refused; the login is unchanged.\n"};
        return control_reply{true, "Username and Password\nChanged\n"};
    };
    dialog.show();
    ASSERT_TRUE(dialog.visible());
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(dialog.userField())), "alice");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(dialog.passwordField())), "");
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(dialog.passwordField())));
    dialog.updateUsernamePassword();  // empty: refused, still open
    EXPECT_TRUE(dialog.visible());
    // Once a password is typed, the same call gets an ok reply and closes the dialog.
    gtk_entry_set_text(GTK_ENTRY(dialog.passwordField()), "s3cret");
    dialog.updateUsernamePassword();
    EXPECT_FALSE(dialog.visible());
    // Both attempts reached saveBlock, so the refusal came from the block's reply and not from the
    // dialog itself.
    EXPECT_EQ(saved, (std::vector<std::pair<std::string, std::string>>{{"alice", ""},
                                                                       {"alice", "s3cret"}}));
    settle();
}

TEST_F(Dialogs, TheSplashTurnsReadyAndClosesForGood) {
    platform::Splash splash;
    splash.show();
    EXPECT_TRUE(splash.visible());
    // canBeHide only turns the splash to its ready state; it stays on screen until hideSplash.
    splash.canBeHide();
    splash.canBeHide();  // changes nothing more
    EXPECT_TRUE(splash.visible());
    splash.hideSplash();
    EXPECT_FALSE(splash.visible());
    // Once hidden, the splash stays closed whatever is called next.
    splash.canBeHide();  // after closing: nothing
    EXPECT_FALSE(splash.visible());
    settle();
}

TEST_F(Dialogs, TheSplashShowsANoticeRatherThanClaimReadiness) {
    platform::Splash splash;
    splash.show();
    EXPECT_EQ(splash.message(), "Kestrelview Server is now starting. Please wait.");
    // A notice replaces the starting message in place, and a later notice replaces the earlier
    // one.
    splash.showNotice("Not serving: port 8000 is in use");
    EXPECT_EQ(splash.message(), "Not serving: port 8000 is in use");
    splash.showNotice("Login needed: choose User Name & Password...");
    EXPECT_EQ(splash.message(), "Login needed: choose User Name & Password...");
    // canBeHide swaps the last notice for the ready message.
    splash.canBeHide();
    EXPECT_EQ(splash.message(),
              "Click on the Kestrelview icon in the top Menu Bar to customize the server.");
    EXPECT_TRUE(splash.visible());
    splash.hideSplash();
    // After hideSplash, a notice neither reopens the splash nor sets a message, so the message
    // stays empty.
    splash.showNotice("Not serving: port 8000 is in use");  // closed for good
    EXPECT_FALSE(splash.visible());
    EXPECT_EQ(splash.message(), "");
    settle();
}

}  // namespace
}  // namespace osb::test
