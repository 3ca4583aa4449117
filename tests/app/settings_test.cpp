// The settings file, the private password file and the launch login with its move of a
// password found in the settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/server_login.h"
#include "app/settings_file.h"
#include "foundation/log_recorder.h"
#include "foundation/md5.h"
#include "tests/app/app_fixture.h"

namespace osb::test {
namespace {

// Returns an upper-case copy of the text, one byte at a time. Each byte goes to std::toupper as an
// unsigned char, so bytes above 0x7F never reach it as negative values. The credential test uses
// it to build an upper-case digest that store_digest must refuse.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// When XDG_CONFIG_HOME is set, settings_file_path matches the temporary home's settings path. When
// the variable is unset, the path falls back to .config/kestrelview-server/settings.ini under the
// home folder.
TEST(SettingsFile, IsFoundUnderTheXdgConfigHome) {
    temp_home home;
    EXPECT_EQ(settings_file_path(), home.settings_path());
    // The variable is unset only after the first check, so that check still reads the home's own
    // config location.
    scoped_env env;
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(settings_file_path(), home.path() + "/.config/kestrelview-server/settings.ini");
}

// Each row gives a file text and the port, user and stray password values read_settings must
// return. A null text means no file at all. Worked cases: "abc", "12x", 70000, 0 and -5 give the
// defaults 8080/8000, while 65535 and " 1 " are accepted. A value of "p=w;x" comes back whole,
// after its first '='. Keys under [other] are ignored, and an unparsable file gives the same
// defaults as a missing one.
TEST(SettingsFile, ReadsPortsAndLoginWithTheirDefaults) {
    temp_home home;
    struct row {
        const char* text;
        int public_port;
        int private_port;
        std::string user;
        std::optional<std::string> password;
    } rows[] = {
        {nullptr, 8080, 8000, "", std::nullopt},
        {"", 8080, 8000, "", std::nullopt},
        {"[settings]\nprivatePort=9000\npublicPort=9090\nserverUserName=alice\n", 9090, 9000,
         "alice", std::nullopt},
        // Ports that are not whole numbers from 1 to 65535 fall back to the defaults.
        {"[settings]\nprivatePort=abc\npublicPort=12x\n", 8080, 8000, "", std::nullopt},
        {"[settings]\nprivatePort=70000\npublicPort=0\n", 8080, 8000, "", std::nullopt},
        {"[settings]\nprivatePort=-5\npublicPort=65535\n", 65535, 8000, "", std::nullopt},
        {"[settings]\nprivatePort= 1 \n", 8080, 1, "", std::nullopt},
        {"[settings]\nserverUserName=J\xc3\xa9r\xc3\xb4me\\s\nserverPassword=p=w;x\n", 8080, 8000,
         "J\xc3\xa9r\xc3\xb4me ", "p=w;x"},
        {"[other]\nprivatePort=1\n", 8080, 8000, "", std::nullopt},
        {"not a key file\n\x01", 8080, 8000, "", std::nullopt},
    };
    // The previous row's file is unlinked first, so a null row checks a missing file and not
    // whatever the row before it wrote.
    for (const auto& r : rows) {
        ::unlink(home.settings_path().c_str());
        if (r.text) home.write_settings(r.text);
        app_settings s = read_settings(home.settings_path());
        // The row's text is streamed so a failure names its row. "(no file)" takes the place of
        // the null pointer, which must not be streamed as a char*.
        EXPECT_EQ(s.public_port, r.public_port) << (r.text ? r.text : "(no file)");
        EXPECT_EQ(s.private_port, r.private_port) << (r.text ? r.text : "(no file)");
        EXPECT_EQ(s.user_name, r.user) << (r.text ? r.text : "(no file)");
        EXPECT_EQ(s.stray_password, r.password) << (r.text ? r.text : "(no file)");
    }
}

// A port outside 1..65535 or a portMapping that is neither true nor false logs exactly one
// warning. The warning names the key, the value as written and the default used in its place. A
// file with only valid values logs nothing.
TEST(SettingsFile, ValuesThatFallBackToTheirDefaultsAreLogged) {
    temp_home home;
    struct row {
        const char* text;
        const char* logged;  // "" when nothing is
    } rows[] = {
        {"[settings]\nprivatePort=70000\n",
         "The setting privatePort=70000 is not a port from 1 to 65535; 8000 is used"},
        {"[settings]\npublicPort=0\n",
         "The setting publicPort=0 is not a port from 1 to 65535; 8080 is used"},
        {"[settings]\nportMapping=maybe\n",
         "The setting portMapping=maybe is neither true nor false; true is used"},
        {"[settings]\nprivatePort=9000\npublicPort=9090\nportMapping=false\n", ""},
    };
    for (const auto& r : rows) {
        home.write_settings(r.text);
        // The recorder is set up right before the read, so the entries checked belong to this
        // row's read_settings call alone.
        recording_log log;
        app_settings s = read_settings(home.settings_path());
        if (*r.logged) {
            // ASSERT stops the row before entries()[0] is read from an empty list.
            ASSERT_EQ(log.entries().size(), 1u) << r.text << log.text();
            EXPECT_EQ(log.entries()[0].level, log_level::warning);
            // The recorded text is the message followed by one newline.
            EXPECT_EQ(log.text(), std::string(r.logged) + "\n");
        } else {
            EXPECT_EQ(log.text(), "") << r.text;
            // Only the quiet row reaches this branch. Its portMapping=false reads as false, which
            // shows the row was parsed and not replaced by defaults.
            EXPECT_FALSE(s.port_mapping);
        }
    }
}

// remove_setting drops one key and its value. It keeps a leading comment, the other keys, other
// groups and the file's 0600 mode.
TEST(SettingsFile, RemovingAKeyKeepsEverythingElse) {
    temp_home home;
    home.write_settings(
        "# the user's note\n[settings]\nprivatePort=9000\nserverPassword=pw\n"
        "serverUserName=alice\n\n[other]\nx=1\n");
    ASSERT_TRUE(remove_setting(home.settings_path(), "serverPassword"));
    std::string text = read_file(home.settings_path());
    EXPECT_EQ(text.find("serverPassword"), std::string::npos);
    // The value "pw" must be gone too, not only the key name.
    EXPECT_EQ(text.find("pw"), std::string::npos);
    EXPECT_NE(text.find("# the user's note"), std::string::npos);
    EXPECT_NE(text.find("[other]"), std::string::npos);
    EXPECT_EQ(mode_of(home.settings_path()), 0600u);
    // Reading the rewritten file shows the keys that stayed still parse to their values.
    app_settings s = read_settings(home.settings_path());
    EXPECT_EQ(s.private_port, 9000);
    EXPECT_EQ(s.user_name, "alice");

    // Nothing to remove: the file is left as it is.
    std::string before = read_file(home.settings_path());
    // Removing a key that is no longer there reports success and leaves the file's bytes
    // unchanged.
    EXPECT_TRUE(remove_setting(home.settings_path(), "serverPassword"));
    EXPECT_EQ(read_file(home.settings_path()), before);
    // A file that does not exist also counts as nothing to remove, so the call returns true.
    EXPECT_TRUE(remove_setting(home.path() + "/missing.ini", "serverPassword"));
}

// With no file, both hosts and the gateway are empty and port_mapping is true. Written values come
// back as the same strings; a host:port pair is kept whole. An unreadable boolean ("maybe") falls
// back to true.
TEST(SettingsFile, ReadsTheLocationsAndSwitches) {
    temp_home home;
    app_settings defaults = read_settings(home.settings_path());
    EXPECT_EQ(defaults.address_check_host, "");
    EXPECT_EQ(defaults.maker_host, "");
    EXPECT_TRUE(defaults.port_mapping);
    EXPECT_EQ(defaults.nat_gateway, "");
    home.write_settings(
        "[settings]\naddressCheckHost=check.example:81\nmakerHost=maker.example\n"
        "portMapping=false\nnatGateway=192.168.1.1\n");
    app_settings s = read_settings(home.settings_path());
    EXPECT_EQ(s.address_check_host, "check.example:81");
    EXPECT_EQ(s.maker_host, "maker.example");
    EXPECT_FALSE(s.port_mapping);
    EXPECT_EQ(s.nat_gateway, "192.168.1.1");
    home.write_settings("[settings]\nportMapping=maybe\n");
    EXPECT_TRUE(read_settings(home.settings_path()).port_mapping);
}

// parse_port accepts a decimal 1..65535 with surrounding spaces or a leading '+', for example
// "+65535" gives 65535. It gives nullopt for 0, negatives, 65536, empty text, trailing letters, an
// exponent and "99999999999", which is far past any port.
TEST(SettingsFile, PortsTypedByTheUser) {
    struct row {
        const char* text;
        std::optional<int> port;
    } rows[] = {{"8000", 8000}, {" 1 ", 1},   {"+65535", 65535}, {"65536", std::nullopt},
                {"0", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
                {"80a", std::nullopt}, {"1e3", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& r : rows) EXPECT_EQ(parse_port(r.text), r.port) << r.text;
}

// Each store_*_setting call rewrites one key and keeps everything else: comments, keys that
// app_settings does not read, other groups, and the 0600 mode.
TEST(SettingsFile, WritingAKeyKeepsEverythingElse) {
    temp_home home;
    home.write_settings("# note\n[settings]\nprivatePort=9000\nfutureKey=kept\n[other]\nx=1\n");
    ASSERT_TRUE(store_int_setting(home.settings_path(), "publicPort", 9090));
    ASSERT_TRUE(store_text_setting(home.settings_path(), "serverUserName", "J\xc3\xa9r\xc3\xb4me "));
    ASSERT_TRUE(store_bool_setting(home.settings_path(), "firstLaunch", false));
    std::string text = read_file(home.settings_path());
    // Each fragment must still appear in the raw text. firstLaunch=false is checked here because
    // app_settings has no field that reads it back.
    for (const char* kept : {"# note", "futureKey=kept", "[other]", "x=1", "firstLaunch=false"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    app_settings s = read_settings(home.settings_path());
    EXPECT_EQ(s.private_port, 9000);
    EXPECT_EQ(s.public_port, 9090);
    EXPECT_EQ(s.user_name, "J\xc3\xa9r\xc3\xb4me ");
    EXPECT_EQ(mode_of(home.settings_path()), 0600u);

    // A missing file and folder are made; a file that is not a key file is left alone.
    temp_home fresh;
    // Neither the "new" folder nor the "folder" under it exists yet, so storing must create both
    // before it writes the file.
    std::string path = fresh.path() + "/new/folder/settings.ini";
    ASSERT_TRUE(store_int_setting(path, "privatePort", 8001));
    EXPECT_EQ(read_settings(path).private_port, 8001);
    write_file(path, "not a key file\n\x01");
    EXPECT_FALSE(store_int_setting(path, "privatePort", 8002));
    EXPECT_EQ(read_file(path), "not a key file\n\x01");
    // An empty path is refused.
    EXPECT_FALSE(store_int_setting("", "privatePort", 8002));
}

// The file store keeps only an MD5 hex digest, in a 0700 folder and a 0600 file. It holds the
// digest's exact text with nothing added. A refused store leaves the earlier digest in place, and
// removing twice succeeds both times.
TEST(FileCredentialStore, KeepsOnlyTheDigestPrivate) {
    temp_home home;
    file_credential_store store(home.data_folder());
    EXPECT_EQ(store.load_digest(), std::nullopt);
    // The hashed text mixes spaces, non-ASCII bytes and a newline; only its digest reaches the
    // file.
    const std::string digest = md5_hex("s3cret \xc3\xa9\nline");
    ASSERT_TRUE(store.store_digest(digest));  // the data home did not exist
    EXPECT_EQ(store.load_digest(), digest);
    EXPECT_EQ(read_file(store.file_path()), digest);
    EXPECT_EQ(mode_of(home.data_folder()), 0700u);
    EXPECT_EQ(mode_of(store.file_path()), 0600u);
    // Only digests are taken: a password in clear text, or anything else, is refused.
    for (const std::string& refused :
         {std::string("second"), std::string(), md5_hex("x").substr(1), upper(md5_hex("x"))}) {
        EXPECT_FALSE(store.store_digest(refused)) << refused;
    }
    EXPECT_EQ(store.load_digest(), digest);
    ASSERT_TRUE(store.store_digest(md5_hex("second")));
    EXPECT_EQ(store.load_digest(), md5_hex("second"));
    // The description is "file " followed by the digest file's path. The paired store's log lines
    // repeat this text.
    EXPECT_EQ(store.description(), "file " + home.data_folder() + "/server-password-digest");
    EXPECT_TRUE(store.remove());
    EXPECT_EQ(store.load_digest(), std::nullopt);
    EXPECT_TRUE(store.remove());  // nothing left to remove
}

// A clear-text password left in the old file is hashed when the digest is first loaded. The digest
// is written to the new file and the old file is deleted. The log reports the replacement without
// the password.
TEST(FileCredentialStore, AnOldClearTextFileBecomesItsDigest) {
    temp_home home;
    ::mkdir((home.path() + "/data").c_str(), 0700);
    ::mkdir(home.data_folder().c_str(), 0700);
    file_credential_store store(home.data_folder());
    write_file(store.old_file_path(), "hunter2");
    ::chmod(store.old_file_path().c_str(), 0600);
    recording_log log;
    EXPECT_EQ(store.load_digest(), md5_hex("hunter2"));
    EXPECT_EQ(read_file(store.file_path()), md5_hex("hunter2"));
    // access returns -1 once the old file is gone.
    EXPECT_EQ(::access(store.old_file_path().c_str(), F_OK), -1) << "the clear text stayed";
    EXPECT_TRUE(log.contains("was replaced by its digest")) << log.text();
    EXPECT_FALSE(log.contains("hunter2")) << log.text();
    // A stale clear-text file beside the digest file goes too, and changes nothing.
    write_file(store.old_file_path(), "older");
    EXPECT_EQ(store.load_digest(), md5_hex("hunter2"));
    EXPECT_EQ(::access(store.old_file_path().c_str(), F_OK), -1);
}

// Storing narrows a 0755 folder to 0700, and loading narrows a 0644 digest file to 0600. A
// symbolic link at the digest path is not followed: its target's valid digest is not returned. A
// file holding anything but a digest also loads as nullopt.
TEST(FileCredentialStore, TightensModesAndRefusesWhatIsNotAPlainFile) {
    temp_home home;
    ::mkdir((home.path() + "/data").c_str(), 0755);
    ::mkdir(home.data_folder().c_str(), 0755);
    file_credential_store store(home.data_folder());
    ASSERT_TRUE(store.store_digest(md5_hex("pw")));
    EXPECT_EQ(mode_of(home.data_folder()), 0700u);
    ::chmod(store.file_path().c_str(), 0644);
    EXPECT_EQ(store.load_digest(), md5_hex("pw"));
    EXPECT_EQ(mode_of(store.file_path()), 0600u);

    write_file(home.path() + "/elsewhere", md5_hex("planted"));
    ::unlink(store.file_path().c_str());
    ASSERT_EQ(::symlink((home.path() + "/elsewhere").c_str(), store.file_path().c_str()), 0);
    EXPECT_EQ(store.load_digest(), std::nullopt);
    // Storing replaces the link itself; the file it pointed to is untouched.
    ASSERT_TRUE(store.store_digest(md5_hex("new")));
    EXPECT_EQ(store.load_digest(), md5_hex("new"));
    EXPECT_EQ(read_file(home.path() + "/elsewhere"), md5_hex("planted"));
    // A digest file that holds something else is not taken for a digest.
    write_file(store.file_path(), "not a digest");
    EXPECT_EQ(store.load_digest(), std::nullopt);

    // With an empty folder, storing fails and loading finds nothing.
    file_credential_store nowhere("");
    EXPECT_FALSE(nowhere.store_digest(md5_hex("x")));
    EXPECT_EQ(nowhere.load_digest(), std::nullopt);
}

// The Secret Service and the file as one: one store holds the item at a time, and the log
// names the store in use.
TEST(PairedCredentialStore, ASaveWritesOneStoreAndRemovesTheOther) {
    // With a Secret Service, the pair is described by the fake store's "test store". Without one,
    // it takes the file store's description. Saving and loading log which of the two is in use.
    temp_home home;
    struct row {
        const char* name;
        bool secret_service;
        std::string in_use;
    } rows[] = {
        {"with a Secret Service", true, "test store"},
        {"without one", false, "file " + home.data_folder() + "/server-password-digest"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Raw views are taken before ownership moves into the pair. They stay valid while the pair
        // lives in this loop iteration.
        auto file = std::make_unique<file_credential_store>(home.data_folder());
        file_credential_store* file_view = file.get();
        auto secret = std::make_unique<fake_store>();
        fake_store* secret_view = secret.get();
        // The secret store starts with an older digest, so the save must overwrite it.
        secret_view->kept = md5_hex("older");
        // Passing nullptr in place of the secret store makes the file the only store.
        paired_credential_store pair(r.secret_service ? std::move(secret) : nullptr,
                                     std::move(file));
        EXPECT_EQ(pair.description(), r.in_use);
        recording_log log;
        ASSERT_TRUE(pair.store_digest(md5_hex("newer")));
        EXPECT_TRUE(log.contains("The server password is saved in the " + r.in_use)) << log.text();
        EXPECT_EQ(pair.load_digest(), md5_hex("newer"));
        EXPECT_TRUE(log.contains("The server password is kept in the " + r.in_use)) << log.text();
        if (r.secret_service) {
            EXPECT_EQ(secret_view->kept, md5_hex("newer"));
            // After a save through the Secret Service, the file copy is deleted, so only one store
            // holds the digest.
            EXPECT_EQ(::access(file_view->file_path().c_str(), F_OK), -1);
        } else {
            EXPECT_EQ(read_file(file_view->file_path()), md5_hex("newer"));
        }
        EXPECT_TRUE(pair.remove());
        EXPECT_EQ(pair.load_digest(), std::nullopt);
    }
}

// A digest file left from a save made without the Secret Service is newer than the secret store's
// item. Loading returns the file's digest, copies it into the secret store and deletes the file.
// The log says it was moved.
TEST(PairedCredentialStore, AFileSavedWithoutTheSecretServiceWinsAndMovesThere) {
    temp_home home;
    // Saved while no Secret Service answered: the file holds the newer item.
    EXPECT_TRUE(file_credential_store(home.data_folder()).store_digest(md5_hex("newer")));
    auto secret = std::make_unique<fake_store>();
    fake_store* secret_view = secret.get();
    secret_view->kept = md5_hex("older");
    auto file = std::make_unique<file_credential_store>(home.data_folder());
    // The path is copied out before the file store is moved into the pair.
    std::string file_path = file->file_path();
    paired_credential_store pair(std::move(secret), std::move(file));
    recording_log log;
    EXPECT_EQ(pair.load_digest(), md5_hex("newer"));
    EXPECT_EQ(secret_view->kept, md5_hex("newer"));
    EXPECT_EQ(::access(file_path.c_str(), F_OK), -1);
    EXPECT_TRUE(log.contains("moved from the file")) << log.text();
    // The second load still gives the newer digest, now from the secret store, since the file is
    // gone.
    EXPECT_EQ(pair.load_digest(), md5_hex("newer"));
}

TEST(PairedCredentialStore, ASecretServiceThatRefusesLeavesTheFileInUse) {
    temp_home home;
    EXPECT_TRUE(file_credential_store(home.data_folder()).store_digest(md5_hex("newer")));
    auto file = std::make_unique<file_credential_store>(home.data_folder());
    std::string file_path = file->file_path();
    // fake_store(false) is the refusing Secret Service. The file keeps the digest, and loading
    // still returns it.
    paired_credential_store pair(std::make_unique<fake_store>(false), std::move(file));
    EXPECT_EQ(pair.load_digest(), md5_hex("newer"));
    EXPECT_EQ(read_file(file_path), md5_hex("newer"));
}

// A serverPassword found in the settings is hashed and put in the store. It is then removed from
// the settings file, while the other keys stay. The login carries only the digest, with an empty
// clear password.
TEST(ServerLogin, APasswordInTheSettingsMovesToTheStoreAsItsDigest) {
    temp_home home;
    home.write_settings("[settings]\nserverUserName=alice\nserverPassword=secret\nprivatePort=1\n");
    fake_store store;
    server_login login =
        load_server_login(home.settings_path(), read_settings(home.settings_path()), store);
    EXPECT_EQ(login.user_name, "alice");
    EXPECT_EQ(login.password, "");
    EXPECT_EQ(login.password_digest, md5_hex("secret"));
    EXPECT_EQ(store.kept, md5_hex("secret"));
    app_settings after = read_settings(home.settings_path());
    EXPECT_EQ(after.stray_password, std::nullopt);
    // privatePort=1 survives the rewrite that removed the password.
    EXPECT_EQ(after.private_port, 1);

    // The next launch takes it from the store.
    login = load_server_login(home.settings_path(), after, store);
    EXPECT_EQ(login.password_digest, md5_hex("secret"));
}

// When the store refuses the digest, the password stays in the settings so it is not lost. The
// login is still complete, built from the digest computed at launch.
TEST(ServerLogin, AStoreThatRefusesLeavesThePasswordInTheSettings) {
    temp_home home;
    home.write_settings("[settings]\nserverUserName=alice\nserverPassword=secret\n");
    fake_store store(false);
    server_login login =
        load_server_login(home.settings_path(), read_settings(home.settings_path()), store);
    EXPECT_EQ(login.password_digest, md5_hex("secret"));
    EXPECT_TRUE(login.complete());
    EXPECT_EQ(read_settings(home.settings_path()).stray_password, "secret");
}

// No settings file and an empty store give an empty user name and digest, and complete() is false.
TEST(ServerLogin, WithoutAnyPasswordTheLoginIsIncomplete) {
    temp_home home;
    fake_store store;
    server_login login =
        load_server_login(home.settings_path(), read_settings(home.settings_path()), store);
    EXPECT_EQ(login.user_name, "");
    EXPECT_EQ(login.password_digest, "");
    EXPECT_FALSE(login.complete());
}

// The real file store in credential_folder, which is the data folder, receives the digest.
// Afterwards the settings text no longer contains the password, and no clear-text server-password
// file exists.
TEST(ServerLogin, WithTheFileStoreEndToEnd) {
    temp_home home;
    home.write_settings("[settings]\nserverUserName=bob\nserverPassword=hunter2\n");
    auto store = std::make_unique<file_credential_store>(credential_folder());
    EXPECT_EQ(credential_folder(), home.data_folder());
    server_login login =
        load_server_login(home.settings_path(), read_settings(home.settings_path()), *store);
    EXPECT_EQ(login.password_digest, md5_hex("hunter2"));
    EXPECT_EQ(read_file(home.data_folder() + "/server-password-digest"), md5_hex("hunter2"));
    EXPECT_EQ(read_file(home.settings_path()).find("hunter2"), std::string::npos);
    EXPECT_EQ(::access((home.data_folder() + "/server-password").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace osb::test
