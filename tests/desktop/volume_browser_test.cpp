// The volume browser interface: what every operation answers when a kind does not override it,
// and how a kind's constructor sets the capability flags and the kind.
#include "desktop/volume_browser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// A kind that overrides nothing and exposes the flag set-up of the kinds' constructors.
class bare_browser : public osb::volume_browser {
  public:
    using osb::volume_browser::set_capabilities;
};

// Counts the changed events of one property.
struct change_counter {
    // Bound as a slot of one changed event through osb::funct, so each event adds one.
    void count() { ++changes; }
    int changes = 0;
};

// A kind that overrides nothing must return false, null, zero or a default value from every
// operation. It must also leave the lists it was given unchanged.
TEST(VolumeBrowser, BaseOperationsAnswerNothingAndAddNothing) {
    bare_browser browser;
    // The lists start non-empty, so the checks after the calls show the base operations neither
    // clear nor append to them.
    osb::string_list names = {"kept"};
    std::vector<osb::file_info> records(1);
    records[0].name = "kept";
    const osb::string_list filters = {".jpg"};

    EXPECT_FALSE(browser.get_volumes(names));
    EXPECT_FALSE(browser.get_folders("/pics", true, names));
    EXPECT_FALSE(browser.get_files("/pics", false, filters, names));
    EXPECT_EQ(names, osb::string_list{"kept"});
    EXPECT_FALSE(browser.get_files_info("/pics", false, filters, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "kept");

    for (bool answer : {browser.create_folder("/a"), browser.delete_folder("/a"),
                        browser.rename_folder("/a", "/b"), browser.folder_exists("/"),
                        browser.add_file_to_folder("/a.jpg", "/a"), browser.delete_file("/a.jpg"),
                        browser.rename_file("/a.jpg", "/b.jpg"), browser.file_exists("/a.jpg"),
                        browser.copy_file("/a.jpg", "/b.jpg", true)})
        EXPECT_FALSE(answer);
    EXPECT_EQ(browser.open_write_stream("/a.jpg"), nullptr);
    EXPECT_EQ(browser.open_read_stream("/a.jpg"), nullptr);
    EXPECT_EQ(browser.get_file_size("/a.jpg"), 0);
    EXPECT_EQ(browser.zero_operation(), 0);
    browser.empty_operation();

    const osb::open_option option = browser.get_open_option("/a.jpg");
    EXPECT_EQ(option, osb::open_option());
    EXPECT_TRUE(option.url.empty() && option.user.empty() && option.password.empty());

    // The date and the record's modification time must lie between two clock readings taken around
    // the calls. So the base returns the current time, not a zero date.
    const std::time_t before = std::time(nullptr);
    const osb::date_time date = browser.get_file_date("/a.jpg");
    const osb::file_info record = browser.get_file_info("/a.jpg");
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(date.value(), before);
    EXPECT_LE(date.value(), after);
    EXPECT_EQ(record.name, "");
    EXPECT_EQ(record.data_size, 0);
    EXPECT_GE(record.modification_time.value(), before);
    EXPECT_LE(record.modification_time.value(), after);
}

// set_capabilities turns every flag true except the one whose index it is given, and sets the
// kind. Each changed event fires only when its value actually changes.
TEST(VolumeBrowser, KindSetUpSetsEveryFlagThroughItsObservers) {
    bare_browser browser;
    change_counter counters[osb::volume_capability_count];
    change_counter kind_counter;
    for (std::size_t i = 0; i < osb::volume_capability_count; ++i)
        browser.capabilities[i].changed.connect(
            osb::funct<change_counter>(&counters[i], &change_counter::count));
    browser.volume_kind.changed.connect(
        osb::funct<change_counter>(&kind_counter, &change_counter::count));

    // Flag 11 stays false, so its event never fires. Every other flag goes from false to true and
    // fires once.
    browser.set_capabilities(11, osb::volume_kind_catalogue);
    for (std::size_t i = 0; i < osb::volume_capability_count; ++i) {
        EXPECT_EQ(browser.capabilities[i].value, i != 11) << "flag " << i;
        // A new flag reads false: only the flags that became true changed.
        EXPECT_EQ(counters[i].changes, i != 11 ? 1 : 0) << "flag " << i;
    }
    EXPECT_EQ(browser.volume_kind.value, osb::volume_kind_catalogue);
    EXPECT_EQ(kind_counter.changes, 1);

    // Set again to other values: only what differs fires.
    browser.set_capabilities(10, osb::volume_kind_catalogue);
    EXPECT_EQ(counters[10].changes, 2);
    EXPECT_EQ(counters[11].changes, 1);
    EXPECT_EQ(counters[0].changes, 1);
    EXPECT_EQ(kind_counter.changes, 1);
    EXPECT_FALSE(browser.capabilities[10].value);
    EXPECT_TRUE(browser.capabilities[11].value);
}

}  // namespace
