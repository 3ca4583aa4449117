// The built-in command and string tables: the shape every row must have, the rows written out
// word for word, the rows that follow a rule, the stand-ins, and lookups outside the tables.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "foundation/log_recorder.h"
#include "foundation/string_bridge.h"
#include "metadata/display/label_table.h"
#include "text_tables/command_rows.h"
#include "text_tables/string_rows.h"
#include "text_tables/text_tables.h"

namespace osb {
namespace {

// Ids of rows that must be blank in every field. The first test skips the key checks for them, and
// its final count subtracts the eleven string ids listed here.
const std::set<int> commands_without_key = {16};
const std::set<int> strings_without_key = {110, 111, 112, 113, 114, 115, 116, 117, 118, 295, 395};

// "cmd_" or "str_" followed by lower-case words and numbers joined by "_".
bool well_formed_key(std::string_view key, std::string_view prefix) {
    // The prefix must match exactly, case included, so "str_Yes" fails later and "Cmd_undo" fails
    // here. The rest of the key is checked after the prefix is stripped.
    if (!key.starts_with(prefix)) return false;
    key.remove_prefix(prefix.size());
    // "cmd_" leaves nothing and is refused. "cmd__x" leaves "_x", whose leading underscore is
    // refused here before the loop runs.
    if (key.empty() || key.front() == '_' || key.back() == '_') return false;
    // Starting from 0 means the first character is never taken as a second underscore; a leading
    // underscore was already refused above.
    char previous = 0;
    for (char c : key) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!word && c != '_') return false;
        // Two underscores in a row would mean an empty word, as in "str_a__b".
        if (c == '_' && previous == '_') return false;
        previous = c;
    }
    return true;
}

// Modifier tokens, then exactly one key token, each in angle brackets, nothing between them.
bool well_formed_shortcut(std::string_view shortcut) {
    // Modifiers may come in any order, as in "<alt><shift><cmd><f>", but each may appear only
    // once.
    static const std::set<std::string_view> modifiers = {"cmd", "shift", "ctrl", "alt", "option"};
    static const std::set<std::string_view> named_keys = {"delete",   "left", "right", "tab",
                                                          "spacebar", "F6",   "F7",    "F8"};
    // The tokens are views into the caller's string, so they are only used while that string is
    // alive.
    std::vector<std::string_view> tokens;
    while (!shortcut.empty()) {
        // Any text outside a bracketed token fails here, such as the space in "<cmd> <z>" or the
        // whole of "cmd+z".
        if (shortcut.front() != '<') return false;
        // The key token "<>>" does not exist, so the first ">" after one character closes.
        const std::size_t close = shortcut.find('>', 2);
        // "<>" has no '>' at or after index 2, so it fails here. So does the unclosed "<cmd><z".
        if (close == std::string_view::npos) return false;
        // The token is the text between '<' and its closing '>', so "<cmd>" gives "cmd".
        tokens.push_back(shortcut.substr(1, close - 1));
        // Dropping the token together with its '>' leaves the next '<' or nothing for the loop.
        shortcut.remove_prefix(close + 1);
    }
    // Only the empty string gets here without any tokens.
    if (tokens.empty()) return false;
    std::set<std::string_view> seen;
    // Every token except the last must be a known modifier not seen before. "<z><cmd>" fails
    // because "z" is no modifier, and "<cmd><cmd><z>" fails on the second insert.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!modifiers.contains(tokens[i]) || !seen.insert(tokens[i]).second) return false;
    }
    const std::string_view key = tokens.back();
    // Named keys match case-sensitively, so "F6" passes while "F9" and "f6" do not.
    if (named_keys.contains(key)) return true;
    // Any other key must be a single character. "<ab>" fails here, and so does a lone "<cmd>",
    // because "cmd" is then the key.
    if (key.size() != 1) return false;
    const char c = key.front();
    // Letters of either case pass, so "<E>" and "<e>" are both accepted.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '[' ||
           c == ']' || c == '+' || c == '-';
}

// Each test starts from freshly built tables and rebuilds them afterwards, because several tests
// overwrite or destroy rows.
class TextTables : public ::testing::Test {
  protected:
    void SetUp() override { init_text_tables(); }
    void TearDown() override { init_text_tables(); }
};

// Checks 188 command ids and 429 string ids: each row's id must equal its position, and its key
// must be well formed and unique within its table.
TEST_F(TextTables, RowsAreNumberedByPositionWithWellFormedUniqueKeys) {
    std::map<std::string, int> command_keys;
    for (int id = 0; id < 188; ++id) {
        SCOPED_TRACE(id);
        const command_entry& row = command_table_entry(id);
        EXPECT_EQ(row.id, id);
        // A keyless row must be blank in every field, and it is kept out of the key map so the
        // empty key is never counted.
        if (commands_without_key.contains(id)) {
            EXPECT_EQ(row.key, "");
            EXPECT_EQ(row.name, "");
            EXPECT_EQ(row.shortcut, "");
            continue;
        }
        EXPECT_TRUE(well_formed_key(row.key, "cmd_")) << row.key;
        // emplace returns false for a key already recorded, so a repeated command key fails here
        // with the key printed.
        EXPECT_TRUE(command_keys.emplace(row.key, id).second) << row.key;
    }
    std::map<std::string, int> string_keys;
    for (int id = 0; id < 429; ++id) {
        SCOPED_TRACE(id);
        const string_entry& row = string_table_entry(id);
        EXPECT_EQ(row.id, id);
        if (strings_without_key.contains(id)) {
            EXPECT_EQ(row.key, "");
            EXPECT_EQ(row.text, "");
            continue;
        }
        EXPECT_TRUE(well_formed_key(row.key, "str_")) << row.key;
        // Rows 338 and 339 share their key; every other key names one row.
        if (!string_keys.emplace(row.key, id).second) {
            // Only a repeat at 339 of the key first recorded at 338 is accepted; a repeat anywhere
            // else fails one of these two checks.
            EXPECT_EQ(id, 339);
            EXPECT_EQ(string_keys[row.key], 338);
        }
    }
    // 429 rows, less the 11 keyless ones, less 1 for the key shared by 338 and 339, gives 417
    // distinct keys.
    EXPECT_EQ(string_keys.size(), 429u - strings_without_key.size() - 1);
}

TEST_F(TextTables, NamesShortcutsAndTextsHaveTheirForm) {
    for (int id = 0; id < 188; ++id) {
        SCOPED_TRACE(id);
        const command_entry& row = command_table_entry(id);
        // Only row 0, rows 52 to 56 and rows from 104 on may have a name. The comparison holds
        // both ways, so a named row outside these ranges fails too.
        const bool named = id == 0 || (id >= 52 && id <= 56) || id >= 104;
        EXPECT_EQ(!row.name.empty(), named) << row.name;
        EXPECT_TRUE(is_valid_utf8(row.name));
        // An empty shortcut means the command has none; only non-empty shortcuts must parse.
        if (!row.shortcut.empty()) {
            EXPECT_TRUE(well_formed_shortcut(row.shortcut)) << row.shortcut;
        }
    }
    // Every text must be valid UTF-8, including the empty texts of keyless rows.
    for (int id = 0; id < 429; ++id) EXPECT_TRUE(is_valid_utf8(string_table_entry(id).text)) << id;
}

TEST_F(TextTables, ShortcutNotationAcceptsAndRefuses) {
    // The checker above against shortcuts of both forms, so that a loose checker cannot pass
    // a broken table.
    for (const char* good : {"<cmd><shift><E>", "<alt><shift><cmd><f>", "<x>", "<F6>", "<spacebar>",
                             "<cmd><->", "<ctrl><[>", "<option><delete>"})
        EXPECT_TRUE(well_formed_shortcut(good)) << good;
    // Each bad case trips a different check: "<cmd><z><x>" fails because "z" is not a modifier,
    // "<hyper><z>" because "hyper" is unknown, and "<F9>" because it is neither a named key nor a
    // single character.
    for (const char* bad : {"", "cmd+z", "<cmd>", "<cmd><z><x>", "<z><cmd>", "<cmd> <z>",
                            "<cmd><cmd><z>", "<F9>", "<ab>", "<cmd><z", "<hyper><z>", "<>"})
        EXPECT_FALSE(well_formed_shortcut(bad)) << bad;
}

// One expected row of either table. The shortcut defaults to empty, so a command listed without
// one must have no shortcut; string rows ignore this field.
struct written_row {
    // Says which table the id and key belong to.
    bool command;
    int id;
    std::string_view key;
    std::string_view text;  // a command's name or a string's text
    std::string_view shortcut = "";
};

// Rows as they are written word for word: the commands and texts that tell most, the words of
// the ingest report (147, 148, 332 to 337, 342 to 350) and the texts with quotes and line feeds.
const written_row written_rows[] = {
    {true, 0, "cmd_separator", "separator"},
    {true, 32, "cmd_new_stack_from_disk", "", "<ctrl><n>"},
    {true, 34, "cmd_transfer_photos", "", "<cmd><shift><E>"},
    {true, 39, "cmd_undo", "", "<cmd><z>"},
    {true, 45, "cmd_delete", "", "<cmd><delete>"},
    {true, 47, "cmd_deselect_all_photos", "", "<cmd><shift><A>"},
    {true, 48, "cmd_invert_selection_photos", "", "<cmd><I>"},
    {true, 72, "cmd_previous_select_photo", "", "<left>"},
    {true, 73, "cmd_next_select_photo", "", "<right>"},
    {true, 75, "cmd_bring_forward", "", "<alt><shift><cmd><f>"},
    {true, 76, "cmd_bring_to_front", "", "<shift><cmd><f>"},
    {true, 80, "cmd_remove_photos_from_stack", "", "<option><delete>"},
    {true, 81, "cmd_delete_photos", "", "<delete>"},
    {true, 82, "cmd_delete_rejected_photos", "", "<cmd><delete>"},
    {true, 84, "cmd_open_in_other_application", "", "<cmd><option><e>"},
    {true, 97, "cmd_rotate_left", "", "<ctrl><[>"},
    {true, 101, "cmd_reject_photos_and_goto_next", "", "<x>"},
    {true, 104, "cmd_remove_star_rating", " \u2605", "<0>"},
    {true, 110, "cmd_decrease_rating", " \u2605", "<[>"},
    {true, 111, "cmd_increase_rating", " \u2605", "<]>"},
    {true, 112, "cmd_remove_star_rating_goto_next", "Remove \u2605 and go to Next", "<shift><0>"},
    {true, 118, "cmd_remove_color_label", "Remove Color Label"},
    {true, 126, "cmd_remove_color_label_goto_next", "Remove Color Label and go to Next"},
    {true, 134, "cmd_add_quick_iptc_to_photos", "Add Quick IPTC to Photos...", "<q>"},
    {true, 138, "cmd_add_gps_coordinate_by_value", "Add Geo-Tag to Photos by Values...", "<g>"},
    {true, 139, "cmd_database", "Database"},
    {true, 152, "cmd_grid", "Grid", "<g>"},
    {true, 156, "cmd_hide_show_film_strip", "Hide/Show Filmstrip", "<F6>"},
    {true, 157, "cmd_hide_show_stacks", "Hide/Show Stacks Panel"},
    {true, 158, "cmd_hide_show_metadata", "Hide/Show Metadata Panel"},
    {true, 159, "cmd_toggle_side_panels", "Toggle Side Panels", "<ctrl><tab>"},
    {true, 160, "cmd_toggle_all_panels", "Toggle All Panels", "<ctrl><shift><tab>"},
    {true, 162, "cmd_enter_slideshow", "Slideshow", "<cmd><shift><F>"},
    {true, 163, "cmd_quick_preview", "Quick Preview", "<spacebar>"},
    {true, 164, "cmd_sort", "Reorder"},
    {true, 169, "cmd_enter_fullscreen", "Enter Full Screen", "<cmd><ctrl><f>"},
    {true, 170, "cmd_exit_fullscreen", "Exit Full Screen", "<cmd><ctrl><f>"},
    {true, 171, "cmd_loupe", "Hide/Show Loupe", "<shift><E>"},
    {true, 173, "cmd_actual_size", "Actual Size", "<cmd><0>"},
    {true, 174, "cmd_zoom_in", "Zoom In", "<cmd><+>"},
    {true, 175, "cmd_zoom_out", "Zoom Out", "<cmd><->"},
    {true, 176, "cmd_color_label_view", "Template Editor for Color Label..."},
    {true, 182, "cmd_app_online", "ZENTA Online..."},
    {true, 183, "cmd_app_about", "About ZENTA"},
    {true, 187, "cmd_next", "Next"},
    {false, 0, "str_yes", "Yes"},
    {false, 1, "str_no", "No"},
    {false, 2, "str_ok", "OK"},
    {false, 3, "str_cancel", "Cancel"},
    {false, 7, "str_severity", "Intensity"},
    {false, 14, "str_choose_kind_file", "Choose a <kind> File"},
    {false, 44, "str_of_selected", "<sel> of <cnt> selected"},
    {false, 50, "str_rate", "str_rate"},
    {false, 63, "str_creation_date", "Cre-Date"},
    {false, 104, "str_dd_mm_ss_s", "DD\u00b0 MM' SS.S"},
    {false, 105, "str_ddd_mm_mmm", "DD\u00b0 MM.MMM'"},
    {false, 106, "str_ddd_ddddd", "DDD.DDDDD\u00b0"},
    {false, 120, "str_preference", "Preferences"},
    {false, 125, "str_cache_if_opening_time",
     "Use Cache if image reading duration is greather than"},
    {false, 127, "str_metadata_merge_is_limited",
     "The metadata merge is limited to <limit> images."},
    {false, 128, "str_writing_iptc_few_moment",
     "Writing IPTC to <count> images can take a few moment."},
    {false, 147, "str_copy", ""},
    {false, 148, "str_move", ""},
    {false, 158, "str_style_none", "None"},
    {false, 167, "str_style_bleach_bypass", "Bleach Bypass"},
    {false, 185, "str_slider_kelvin", "Temperature in Kelvin"},
    {false, 204, "str_delete_photos", "Move to Trash"},
    {false, 254, "str_loupe", "str_loupe"},
    {false, 262, "str_view_options", "View Options"},
    {false, 269, "str_msg_are_you_sure_you_want_to_delete",
     "Do you want to move (<count>) photos to the trash ?"},
    {false, 282, "str_msg_an_image_already_exist",
     "An image with the name \"<image>\" already exist in \"<folder>\"."},
    {false, 286, "str_msg_do_you_want_to_save_catalog",
     "Do you want to save the changes you made in the catalog \"<catalog>\"?"},
    {false, 297, "str_stack_view_unavailable_folder_tooltips", "Folder Unavailable: "},
    {false, 301, "str_stack_view_cfcard_tooltips", "CF-CARD: "},
    {false, 332, "str_success", "success"},
    {false, 333, "str_error", "error"},
    {false, 334, "str_warning", "warning"},
    {false, 335, "str_source_file", "Source file"},
    {false, 336, "str_destination_file", "Destination file"},
    {false, 337, "str_backup_file", "Backup file"},
    {false, 338, "str_sidecar_file", "sidecar file"},
    {false, 339, "str_sidecar_file", "Warning: The file does not exist"},
    {false, 341, "str_app_title", "ZENTA"},
    {false, 342, "str_source_file_not_exist", "source file does not exist"},
    {false, 343, "str_source_file_cant_open", "source file can't open"},
    {false, 344, "str_destination_file_not_created", "destination file not created"},
    {false, 345, "str_destination_file_already_exist", "destination file already exist"},
    {false, 346, "str_destination_file_no_name", "destination file has no name"},
    {false, 347, "str_backup_file_not_created", "backup file not created"},
    {false, 348, "str_copy_uncompleted", "copy uncompleted"},
    {false, 349, "str_backup_uncompleted", "backup uncompleted"},
    {false, 350, "str_sidecar_file_not_copied", "sidecar file not copied"},
    {false, 351, "str_of_transfered", "Transfered <suc> of <cnt> files."},
    {false, 365, "str_msg_mem_card_detected_please_select_one",
     "A Memory Card was detected. Please select on of these options ? "},
    {false, 368, "str_msg_please_enter_date_in_form",
     "Please enter the date in the form \"DD/MM/YYYY hh:mm\""},
    {false, 374, "str_help_filter", "Filter by label or by rating the content of the view. "},
    {false, 387, "str_update_title", "New version of ZENTA available"},
    {false, 389, "str_software_updated_msg", "ZENTA software is update"},
    {false, 394, "str_about", "ZENTA Version "},
    {false, 410, "str_help_page7_text",
     "Simply compare 2 or more photographs. \n\nTo get started, just select the photos from "
     "the filmstrip located in the bottom of the window. Click once to zoom in or out."},
    {false, 419, "str_show_exif_tooltips", "hoho EXIF Camera information"},
    {false, 425, "str_settup_view_option_tooltips", "View Options"},
    {false, 428, "str_clear_keywords_tooltips", "Clear actual keywords from the list"},
};

// Compares every field of each listed row; string rows have no shortcut to compare.
TEST_F(TextTables, WrittenRowsReadBackAsWritten) {
    for (const written_row& want : written_rows) {
        // The trace names the table as well as the id, because the command and string ids overlap.
        SCOPED_TRACE((want.command ? "command " : "string ") + std::to_string(want.id));
        if (want.command) {
            const command_entry& row = command_table_entry(want.id);
            EXPECT_EQ(row.key, want.key);
            EXPECT_EQ(row.name, want.text);
            EXPECT_EQ(row.shortcut, want.shortcut);
        } else {
            const string_entry& row = string_table_entry(want.id);
            EXPECT_EQ(row.key, want.key);
            EXPECT_EQ(row.text, want.text);
        }
    }
    // Row 369 points at the IPTC's scene codes, the address the metadata help texts give.
    EXPECT_EQ(string_table_entry(369).text,
              "Scene values are defined at " + std::string(meta::newscodes_site));
}

// For n stars, row 51+n holds n stars and no shortcut, row 104+n uses "<n>", and row 112+n adds "
// and go to Next" with "<shift><n>". For n = 3 these are rows 54, 107 and 115.
TEST_F(TextTables, StarAndColourRowsFollowTheirRule) {
    const std::string star = "\u2605";
    const char* colours[] = {"Red", "Yellow", "Green", "Blue", "Gray", "Purple", "Orange"};
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        std::string stars;
        // The star is a multi-byte UTF-8 sequence, so n stars are built by repeated concatenation.
        for (int i = 0; i < n; ++i) stars += star;
        const std::string digit = "<" + std::to_string(n) + ">";
        EXPECT_EQ(command_table_entry(51 + n).name, stars);
        EXPECT_EQ(command_table_entry(51 + n).shortcut, "");
        EXPECT_EQ(command_table_entry(104 + n).name, stars);
        EXPECT_EQ(command_table_entry(104 + n).shortcut, digit);
        EXPECT_EQ(command_table_entry(112 + n).name, stars + " and go to Next");
        EXPECT_EQ(command_table_entry(112 + n).shortcut, "<shift>" + digit);
    }
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(colours[i]);
        const std::string name = std::string("Assign ") + colours[i] + " Label";
        // Only the first four colours have a digit: Red gets "<6>" and Blue "<9>", while Gray,
        // Purple and Orange have no shortcut.
        const std::string digit = i < 4 ? "<" + std::to_string(6 + i) + ">" : "";
        // The assign rows are 119 to 125 and the go-to-next rows are 127 to 133, both in the order
        // of the colours array.
        const command_entry& label = command_table_entry(119 + i);
        const command_entry& and_next = command_table_entry(127 + i);
        EXPECT_EQ(label.name, name);
        EXPECT_EQ(label.shortcut, digit);
        EXPECT_EQ(and_next.name, name + " and go to Next");
        // "<shift>" is added only when there is a digit, so the last three colours have no
        // shortcut on either row.
        EXPECT_EQ(and_next.shortcut, digit.empty() ? "" : "<shift>" + digit);
        std::string colour = colours[i];
        for (char& c : colour) c = static_cast<char>(std::tolower(c));
        // Keys use the lower-cased colour, so Gray gives "cmd_gray_color_label".
        EXPECT_EQ(label.key, "cmd_" + colour + "_color_label");
        EXPECT_EQ(and_next.key, "cmd_" + colour + "_color_label_goto_next");
    }
}

TEST_F(TextTables, StandInRowsShowTheirKeyAndNoOthersDoByAccident) {
    // Converting each id list to a set and comparing sizes catches an id listed twice.
    const std::set<int> command_stand_ins(command_stand_in_ids.begin(), command_stand_in_ids.end());
    const std::set<int> string_stand_ins(string_stand_in_ids.begin(), string_stand_in_ids.end());
    EXPECT_EQ(command_stand_ins.size(), command_stand_in_ids.size());
    EXPECT_EQ(string_stand_ins.size(), string_stand_in_ids.size());
    for (int id = 0; id < 188; ++id) {
        const command_entry& row = command_table_entry(id);
        // A command's name may equal its key only if its id is listed. An empty key never counts,
        // so blank row 16 is not taken as showing its key.
        EXPECT_EQ(!row.key.empty() && row.name == row.key, command_stand_ins.contains(id)) << id;
    }
    // Nine texts are their key as written; everywhere else the key shows only in a stand-in.
    const std::set<int> key_as_written = {50, 156, 254, 255, 256, 257, 258, 370, 390};
    // Every string row whose text equals its key must be in exactly one of the two sets, and every
    // id in either set must show its key.
    for (int id = 0; id < 429; ++id) {
        const string_entry& row = string_table_entry(id);
        const bool shows_key = !row.key.empty() && row.text == row.key;
        EXPECT_EQ(shows_key, string_stand_ins.contains(id) || key_as_written.contains(id)) << id;
        EXPECT_FALSE(string_stand_ins.contains(id) && key_as_written.contains(id)) << id;
    }
    // No row checked word for word above may appear in either id list.
    for (const written_row& row : written_rows) {
        EXPECT_FALSE((row.command ? command_stand_ins : string_stand_ins).contains(row.id))
            << row.id;
    }
}

// Out-of-range ids give a writable blank row with id -1 instead of failing. The test writes into
// it, then checks that the next such call clears the write and that no real row received it.
TEST_F(TextTables, LookupsOutsideTheTablesGiveABlankRowOfTheirOwn) {
    // Captures the log so the end of the test can check that each table reports its own
    // out-of-range message.
    recording_log log;
    // Both ends of int, plus the ids just below and just above the valid range 0 to 187.
    for (int id : {-1, 188, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(id);
        command_entry& row = command_table_entry(id);
        EXPECT_EQ(row.id, -1);
        EXPECT_EQ(row.key, "");
        row.name = "scribbled";
        EXPECT_EQ(command_table_entry(id).name, "");  // cleared again at the next such call
    }
    // The string table has the same behaviour, with a valid range of 0 to 428.
    for (int id : {-1, 429, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(id);
        string_entry& row = string_table_entry(id);
        EXPECT_EQ(row.id, -1);
        EXPECT_EQ(row.key, "");
        row.text = "scribbled";
        EXPECT_EQ(string_table_entry(id).text, "");
    }
    // A write into the blank row must not have reached any real row.
    for (int id = 0; id < 188; ++id) EXPECT_NE(command_table_entry(id).name, "scribbled");
    for (int id = 0; id < 429; ++id) EXPECT_NE(string_table_entry(id).text, "scribbled");
    EXPECT_TRUE(log.contains("outside the command table"));
    EXPECT_TRUE(log.contains("outside the string table"));
}

// Destroying a table empties every field of every row, but ids in range still return rows.
// init_text_tables then rebuilds the English tables and undoes the writes made before the destroy.
TEST_F(TextTables, BuildingAgainRestoresTheEnglishAndDestroyEmptiesEveryRow) {
    command_table_entry(39).name = "Annuler";
    string_table_entry(3).text = "Annuler";
    destroy_command_table();
    destroy_string_table();
    for (int id = 0; id < 188; ++id) {
        const command_entry& row = command_table_entry(id);
        EXPECT_TRUE(row.key.empty() && row.name.empty() && row.shortcut.empty()) << id;
    }
    for (int id = 0; id < 429; ++id) {
        const string_entry& row = string_table_entry(id);
        EXPECT_TRUE(row.key.empty() && row.text.empty()) << id;
    }
    init_text_tables();
    // Command 39 has no built-in name, so an empty name shows that "Annuler" is gone after the
    // rebuild.
    EXPECT_EQ(command_table_entry(39).name, "");
    EXPECT_EQ(command_table_entry(39).shortcut, "<cmd><z>");
    EXPECT_EQ(string_table_entry(3).text, "Cancel");
}

}  // namespace
}  // namespace osb
