// The IPTC sections of a photo's metadata (contact, content, image, status) as display
// texts, each field from its XMP property or its IIM dataset, whichever the list holds.
// Outputs are the caller's texts; one whose sources are all missing is left untouched.
#pragma once

#include <string>
#include <string_view>

#include "metadata/tag.h"

namespace meta {

// The raw values of the array items key[1], key[2] ... (up to the first missing number)
// joined with ", "; when that is empty, the display value of key itself; empty when absent.
std::string join_array_items(const tag_list& tags, std::string_view group, std::string_view key);

void get_iptc_contact(const tag_list& tags, std::string& creator, std::string& job_title,
                      std::string& address, std::string& city, std::string& region,
                      std::string& postal_code, std::string& country, std::string& phone,
                      std::string& email, std::string& web_site);

void get_iptc_content(const tag_list& tags, std::string& headline, std::string& description,
                      std::string& keywords, std::string& subject_code,
                      std::string& description_writer);

void get_iptc_image(const tag_list& tags, std::string& date_created, std::string& genre,
                    std::string& scene, std::string& location, std::string& city,
                    std::string& state, std::string& country, std::string& country_code);

void get_iptc_status(const tag_list& tags, std::string& title, std::string& job_id,
                     std::string& instructions, std::string& provider, std::string& source,
                     std::string& copyright_notice, std::string& usage_terms);

}  // namespace meta
