// The IPTC section views, the camera getters, the image geometry and the Exif summary over
// hand-built tag lists.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "metadata/display/camera_views.h"
#include "metadata/display/iptc_views.h"

namespace {

using meta::tag_list;

// join_array_items reads the indexed items [1], [2], … in order, stops at the first missing index
// and joins what it found with ", ". If there is no [1] item it uses the plain value of the key,
// and the date value below comes back reformatted.
TEST(JoinArrayItems, ItemsUpToTheFirstGapElseTheValueItself)
{
    const tag_list tags = test::tags_of({{"xmp", "dc:subject", ""},
                                {"xmp", "dc:subject[1]", "a"},
                                {"xmp", "dc:subject[2]", "b"},
                                {"xmp", "dc:creator[1]", "Ann"},
                                {"xmp", "dc:creator[3]", "Cy"},
                                {"xmp", "xmp:CreateDate", "2013-05-17"}});
    EXPECT_EQ(meta::join_array_items(tags, "xmp", "dc:subject"), "a, b");
    // There is no [2], so the walk stops after "Ann" and "Cy" at [3] is never reached.
    EXPECT_EQ(meta::join_array_items(tags, "xmp", "dc:creator"), "Ann");
    // There are no indexed items, so the plain value is used, and a date with no time is shown
    // with midnight.
    EXPECT_EQ(meta::join_array_items(tags, "xmp", "xmp:CreateDate"), "17/05/2013 00:00:00");
    // With no key and no items the result is empty, not an error text.
    EXPECT_EQ(meta::join_array_items(tags, "xmp", "dc:title"), "");
}

// Most fields take the XMP property and fall back to the IIM dataset only when the XMP source is
// absent. Creator and the image date run the other way round, as the inline comments below note.
TEST(IptcViews, XmpFirstWithDatasetFallbacks)
{
    const tag_list tags = test::tags_of({
        {"iptc", "Creator", "Iris"},
        {"xmp", "dc:creator", ""},
        {"xmp", "dc:creator[1]", "Xavier"},
        {"iptc", "Creator Jobtitle", "Reporter"},
        {"xmp", "Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiAdrCity", "Lyon"},
        {"xmp", "photoshop:Headline", "From XMP"},
        {"iptc", "Headline", "From IIM"},
        {"iptc", "Description", "Only IIM"},
        {"iptc", "Keyword", "sea"},
        {"iptc", "Keyword", "sun"},
        {"iptc", "Date Created", "20130517"},
        {"xmp", "photoshop:DateCreated", "2014-01-01"},
        {"xmp", "Iptc4xmpCore:Scene", ""},
        {"xmp", "Iptc4xmpCore:Scene[1]", "011100"},
        {"xmp", "Iptc4xmpCore:Scene[2]", "011200"},
        {"iptc", "City", "Paris"},
        {"iptc", "Province-State", "IDF"},
        {"xmp", "photoshop:Country", "France"},
        {"iptc", "Country", "Frankreich"},
        {"xmp", "dc:title", ""},
        {"xmp", "dc:title[1]", "Quay"},
        {"iptc", "Job ID", "J-7"},
        {"xmp", "xmpRights:UsageTerms", ""},
        {"xmp", "xmpRights:UsageTerms[1]", "No reuse"},
    });

    // Only web is preset. That lets the test show that a field with no source in the tags keeps
    // its old text instead of being cleared.
    std::string creator, job, address, city, region, pcode, country, phone, email, web = "kept";
    meta::get_iptc_contact(tags, creator, job, address, city, region, pcode, country, phone,
                           email, web);
    EXPECT_EQ(creator, "Iris");  // the dataset first, for the creator alone
    EXPECT_EQ(job, "Reporter");
    // The creator's city comes from the nested CreatorContactInfo XMP path. The IIM "City" dataset
    // belongs to the image fields and is not used here.
    EXPECT_EQ(city, "Lyon");
    EXPECT_EQ(address, "");
    EXPECT_EQ(web, "kept");  // no source: untouched

    std::string headline, description, keywords, subject, writer;
    meta::get_iptc_content(tags, headline, description, keywords, subject, writer);
    // Both headlines exist, and the XMP one is chosen over the IIM one.
    EXPECT_EQ(headline, "From XMP");
    // Only the IIM description exists, so the fallback fills the field.
    EXPECT_EQ(description, "Only IIM");
    // Repeated Keyword datasets are joined in list order when there is no dc:subject.
    EXPECT_EQ(keywords, "sea, sun");
    EXPECT_EQ(subject, "");

    std::string date, genre, scene, location, icity, state, icountry, code;
    meta::get_iptc_image(tags, date, genre, scene, location, icity, state, icountry, code);
    EXPECT_EQ(date, "17/05/2013");  // the dataset first, day first without a time
    // The scene codes are XMP array items, joined like any other array.
    EXPECT_EQ(scene, "011100, 011200");
    EXPECT_EQ(icity, "Paris");
    EXPECT_EQ(state, "IDF");
    // The XMP country wins over the IIM "Frankreich", while city and state have only IIM sources
    // here.
    EXPECT_EQ(icountry, "France");

    std::string title, job_id, instructions, provider, source, copyright, terms;
    meta::get_iptc_status(tags, title, job_id, instructions, provider, source, copyright, terms);
    EXPECT_EQ(title, "Quay");
    EXPECT_EQ(job_id, "J-7");
    EXPECT_EQ(terms, "No reuse");
    EXPECT_EQ(copyright, "");
}

TEST(IptcViews, KeywordsAndDatesByTheirFallbacks)
{
    // Each row gives a tag list, the keywords text expected from get_iptc_content and the date
    // text expected from get_iptc_image.
    struct row {
        tag_list tags;
        const char* keywords;
        const char* date;
    } rows[] = {
        {test::tags_of({{"xmp", "dc:subject", ""}, {"xmp", "dc:subject[1]", "a"}, {"iptc", "Keyword", "k"}}),
         "a", ""},
        // The subjects join to nothing: the IIM keywords instead.
        {test::tags_of({{"xmp", "dc:subject", ""}, {"iptc", "Keyword", "k"}}), "k", ""},
        {test::tags_of({{"xmp", "photoshop:DateCreated", "2013-05-17T10:20:30+02:00"}}), "",
         "17/05/2013 10:20:30"},
        {test::tags_of({}), "", ""},
    };
    // Every output string starts empty in each pass, so an expected "" means no source gave a
    // value for that row.
    for (const row& r : rows) {
        std::string h, d, k, s, w;
        meta::get_iptc_content(r.tags, h, d, k, s, w);
        EXPECT_EQ(k, r.keywords);
        std::string date, genre, scene, location, city, state, country, code;
        meta::get_iptc_image(r.tags, date, genre, scene, location, city, state, country, code);
        EXPECT_EQ(date, r.date);
    }
}

// Each row puts a single Exif tag in the list and calls the getter named by the key. A false
// result means no usable value was found. Then out is either left as it was or, for the bias, set
// to "0.0". The rows show reduction (10/2500 gives 1/250s), truncation (185/10 gives 18mm) and a
// zero numerator with a large denominator counted as no exposure.
TEST(CameraGetters, PhotographicFormsAndUnreadableValues)
{
    struct row {
        const char* key;
        const char* value;
        bool found;
        const char* text;
    } rows[] = {
        {"ExposureTime", "1/200", true, "1/200s"},
        {"ExposureTime", "10/2500", true, "1/250s"},
        {"ExposureTime", "30/1", true, "30s"},
        {"ExposureTime", "13/10", true, "1.30s"},
        {"ExposureTime", "3/10", true, "3/10s"},
        {"ExposureTime", "1/1", true, "1/1s"},
        {"ExposureTime", "0/1", true, "0s"},
        {"ExposureTime", "3/20000", true, "0.0002s"},
        {"ExposureTime", "0/1000000", false, "untouched"},  // no exposure recorded
        {"ExposureTime", "1/0", false, "untouched"},
        {"ExposureTime", "<2>[1/60, 1/125]", true, "<2>[1/60, 1/125]"},
        {"FNumber", "28/10", true, "f/2.8"},
        {"FNumber", "8/1", true, "f/8"},
        {"FNumber", "0/0", false, "untouched"},  // a lens without data
        {"FocalLength", "185/10", true, "18mm"},
        {"FocalLength", "0/0", false, "untouched"},
        {"FocalLength", "x", false, "untouched"},
        {"ISOSpeedRatings", "200", true, "ISO200"},
        {"ExposureBiasValue", "-2/3", true, "-0.7"},
        {"ExposureBiasValue", "0/1", true, "0"},
        {"ExposureBiasValue", "1/0", false, "0.0"},
    };
    for (const row& r : rows) {
        const tag_list tags = test::tags_of({{"exif", r.key, r.value}});
        // out is preset so that each row can show whether a failing getter leaves it alone or
        // overwrites it.
        std::string out = "untouched";
        bool found = false;
        const std::string key = r.key;
        // Any key not named earlier goes to the exposure bias getter.
        if (key == "ExposureTime")
            found = meta::get_exposure_time_text(tags, out);
        else if (key == "FNumber")
            found = meta::get_f_number_text(tags, out);
        else if (key == "FocalLength")
            found = meta::get_focal_length_text(tags, out);
        else if (key == "ISOSpeedRatings")
            found = meta::get_iso_text(tags, out);
        else
            found = meta::get_exposure_bias_text(tags, out);
        EXPECT_EQ(found, r.found) << r.key << " " << r.value;
        EXPECT_EQ(out, r.text) << r.key << " " << r.value;
    }

    // With no tags at all, the bias getter returns false and writes "0.0" over "x". The ISO getter
    // then also returns false, and out still reads "0.0".
    const tag_list none;
    std::string out = "x";
    EXPECT_FALSE(meta::get_exposure_bias_text(none, out));
    EXPECT_EQ(out, "0.0");
    EXPECT_FALSE(meta::get_iso_text(none, out));
    EXPECT_EQ(out, "0.0");
}

// Make falls back from Exif to TIFF, and the Exif model "D90" wins over the TIFF "other".
// get_camera_settings returns false because focal length and exposure are missing, yet it still
// fills in every part it could read.
TEST(CameraGetters, MakeAndModelFallBackToTiffAndSettingsRunThemAll)
{
    const tag_list tags = test::tags_of({{"tiff", "Make", "Nikon"},
                                {"exif", "Model", "D90"},
                                {"tiff", "Model", "other"},
                                {"exif", "ISOSpeedRatings", "800"},
                                {"exif", "FNumber", "56/10"}});
    std::string make_, model, focal, f, exposure, iso;
    EXPECT_FALSE(meta::get_camera_settings(tags, make_, model, focal, f, exposure, iso));
    EXPECT_EQ(make_, "Nikon");
    EXPECT_EQ(model, "D90");
    EXPECT_EQ(iso, "ISO800");
    EXPECT_EQ(f, "f/5.6");
    EXPECT_EQ(focal, "");
    std::string digitized = "kept";
    // With no DateTimeDigitized tag the getter returns false and leaves its output unchanged.
    EXPECT_FALSE(meta::get_date_time_digitized(tags, digitized));
    EXPECT_EQ(digitized, "kept");
}

using test::temp_dir;

// The Exif PixelX/YDimension pair and the TIFF ImageWidth/ImageLength pair compete, and the pair
// with the larger width wins. Orientation is taken from Exif first, then TIFF, then XMP
// tiff:Orientation. With no tags and no readable file, the header path gives "1" and "-1".
TEST(ImageGeometry, LargerWidthWinsAndTheHeaderServesWithoutTags)
{
    struct row {
        tag_list tags;
        const char* orientation;
        const char* width;
        const char* height;
    } rows[] = {
        {test::tags_of({{"exif", "PixelXDimension", "3000"}, {"exif", "PixelYDimension", "2000"},
               {"tiff", "ImageWidth", "6000"}, {"tiff", "ImageLength", "4000"}}),
         "", "6000", "4000"},
        {test::tags_of({{"exif", "PixelXDimension", "6000"}, {"exif", "PixelYDimension", "4000"},
               {"tiff", "ImageWidth", "160"}, {"tiff", "ImageLength", "120"},
               {"tiff", "Orientation", "8"}}),
         "8", "6000", "4000"},
        {test::tags_of({{"exif", "PixelXDimension", "600"}, {"exif", "PixelYDimension", "400"},
               {"tiff", "ImageWidth", "600"}, {"tiff", "ImageLength", "1"},
               {"xmp", "tiff:Orientation", "6"}}),
         "6", "600", "400"},  // a tie keeps the Exif pair
        {test::tags_of({{"tiff", "ImageWidth", "160"}, {"tiff", "ImageLength", "120"},
               {"exif", "Orientation", "3"}, {"tiff", "Orientation", "8"}}),
         "3", "160", "120"},
        {test::tags_of({}), "1", "-1", "-1"},  // an unreadable file
    };
    for (const row& r : rows) {
        // orientation is preset to "x" so the first row shows that a missing orientation tag
        // overwrites it with empty text.
        std::string orientation = "x", width, height;
        meta::get_image_geometry(r.tags, "/nonexistent/photo.jpg", orientation, width, height);
        EXPECT_EQ(orientation, r.orientation);
        EXPECT_EQ(width, r.width);
        EXPECT_EQ(height, r.height);
    }

    // A real image without size tags: the size comes from its header.
    temp_dir dir;
    // If the temporary directory could not be made its path is empty, and the rest of the test
    // stops here.
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir / "small.jpg";
    // tiny_jpeg writes a 16 by 8 image that carries no size or orientation tags.
    test::write_file(path, test::tiny_jpeg(16, 8));
    std::string orientation, width, height;
    // The empty tag list forces both the size and the orientation to come from the file header.
    meta::get_image_geometry({}, path, orientation, width, height);
    EXPECT_EQ(width + " x " + height, "16 x 8");
    EXPECT_EQ(orientation, "0");  // the JPEG reader's "none recorded"
    // An Exif Orientation tag takes precedence over the header's value for the same file.
    meta::get_image_orientation(test::tags_of({{"exif", "Orientation", "6"}}), path, orientation);
    EXPECT_EQ(orientation, "6");
}

// Holds the outputs of get_exif_summary in the order the call takes them. unused is preset to
// "never" so a test can confirm that this slot is never written.
struct summary {
    std::string dimensions, exposure, bias, iso, flash, program, metering, focal, wb, cospace,
        orientation, original, digitized, unused = "never", make, model, artist, software;
    void read(const tag_list& tags)
    {
        // The path never exists, so without size tags the dimensions come from a failed header
        // read.
        meta::get_exif_summary(tags, "/nonexistent/photo.jpg", dimensions, exposure, bias, iso,
                               flash, program, metering, focal, wb, cospace, orientation,
                               original, digitized, unused, make, model, artist, software);
    }
};

// Coded Exif numbers come back as names, exposure time and f-number merge into one text, and the
// bias gains " EV". The XMP artist "Ann" is chosen over the TIFF "Bob".
TEST(ExifSummary, TheTextsOfTheServersExifRecord)
{
    const tag_list tags = test::tags_of({
        {"exif", "Make", "Canon"},
        {"exif", "Model", "EOS 5D"},
        {"exif", "Orientation", "6"},
        {"exif", "ExposureTime", "1/200"},
        {"exif", "FNumber", "28/10"},
        {"exif", "ExposureBiasValue", "-2/3"},
        {"exif", "ISOSpeedRatings", "200"},
        {"exif", "Flash", "16"},
        {"exif", "ExposureProgram", "3"},
        {"exif", "MeteringMode", "5"},
        {"exif", "FocalLength", "185/10"},
        {"exif", "WhiteBalance", "0"},
        {"exif", "ColorSpace", "1"},
        {"exif", "DateTimeOriginal", "2013:05:17 10:20:30"},
        {"exif", "PixelXDimension", "5616"},
        {"exif", "PixelYDimension", "3744"},
        {"xmp", "tiff:Artist", "Ann"},
        {"tiff", "Artist", "Bob"},
        {"tiff", "Software", "Tool 1.0"},
    });
    summary s;
    s.read(tags);
    EXPECT_EQ(s.dimensions, "5616 x 3744");
    EXPECT_EQ(s.exposure, "1/200s at f/2.8");
    EXPECT_EQ(s.bias, "-0.7 EV");
    EXPECT_EQ(s.iso, "ISO200");
    EXPECT_EQ(s.flash, "Off, Did not fire");
    EXPECT_EQ(s.program, "Aperture-priority AE");
    EXPECT_EQ(s.metering, "Multi-segment");
    EXPECT_EQ(s.focal, "18mm");
    EXPECT_EQ(s.wb, "Auto");
    EXPECT_EQ(s.cospace, "sRGB");
    EXPECT_EQ(s.orientation, "Rotate 90 CW");
    EXPECT_EQ(s.original, "17/05/2013 10:20:30");
    // There is no DateTimeDigitized tag, so this field stays empty.
    EXPECT_EQ(s.digitized, "");
    EXPECT_EQ(s.unused, "never");
    EXPECT_EQ(s.make + "/" + s.model, "Canon/EOS 5D");
    EXPECT_EQ(s.artist, "Ann");
    EXPECT_EQ(s.software, "Tool 1.0");
}

// Exposure text is made of a time part and an " at f/…" part, and either part may be missing. An
// array value passes through as it stands, and unusable values give nothing.
TEST(ExifSummary, PartialAndMixedValues)
{
    struct row {
        tag_list tags;
        const char* exposure;
        const char* bias;
    } rows[] = {
        {test::tags_of({{"exif", "ExposureTime", "<2>[1/60, 1/125]"}}), "<2>[1/60, 1/125]", ""},
        {test::tags_of({{"exif", "FNumber", "8/1"}, {"exif", "ExposureBiasValue", "0/1"}}), " at f/8",
         "0 EV"},
        {test::tags_of({{"exif", "ExposureTime", "0/1000000"}, {"exif", "FNumber", "0/0"}}), "", ""},
        {test::tags_of({}), "", ""},
    };
    for (const row& r : rows) {
        summary s;
        s.read(r.tags);
        EXPECT_EQ(s.exposure, r.exposure);
        EXPECT_EQ(s.bias, r.bias);
        // No row has size tags and the file cannot be read, so every row shows "-1 x -1".
        EXPECT_EQ(s.dimensions, "-1 x -1");
        EXPECT_EQ(s.orientation, "Horizontal (normal)");  // the unreadable header's 1
    }
}

// The day-first input may use '.', '-' or blanks between its fields. Its length selects the
// layout: date only, date with minutes, or date with seconds.
TEST(ReformatDateText, DayFirstTextsOfThreeLengths)
{
    const char* date = "%d/%m/%Y";
    const char* minutes = "%d/%m/%Y %H:%M";
    const char* seconds = "%Y-%m-%d %X";
    EXPECT_EQ(meta::reformat_date_text("17.05.2013 10:20:30", date, minutes, seconds),
              "2013-05-17 10:20:30");
    EXPECT_EQ(meta::reformat_date_text("17-05-2013 10:20", date, minutes, seconds),
              "17/05/2013 10:20");
    EXPECT_EQ(meta::reformat_date_text("17 05 2013", date, minutes, seconds), "17/05/2013");
    // A one-digit month does not match any of the accepted lengths, so nothing is returned.
    EXPECT_EQ(meta::reformat_date_text("17/5/2013", date, minutes, seconds), "");
    EXPECT_EQ(meta::reformat_date_text("", date, minutes, seconds), "");
}

}  // namespace
