/*
 * Turns the search query language into a single SQLite SELECT over the photo index with numbered
 * parameters. split_query_terms cuts the text into terms, and term_condition maps each term to a
 * table, column, operator and value through search_field_table. build_search_sql sorts the terms
 * into AND, OR and NOT groups, drops repeats, joins the tables they name and combines the
 * conditions as balanced bracket trees. Query values never enter the SQL text: each is appended to
 * the statement's values and named ?N by its position. Whole lists of urls or words travel as one
 * JSON array read by json_each.
 */
#include "server/search/search_query.h"

#include <span>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "foundation/date_time.h"
#include "metadata/rating.h"

namespace osb {

namespace {

constexpr auto T = search_field_type::text;
constexpr auto I = search_field_type::integer;
constexpr auto R = search_field_type::real;

constexpr std::string_view contact = "iptc_contact_table";
constexpr std::string_view content = "iptc_content_table";
constexpr std::string_view image = "iptc_image_table";
constexpr std::string_view status = "iptc_status_table";

}  // namespace

// Each entry is token, table, column and type. Order matters: find_search_field's second pass
// takes the first entry whose token occurs in the text.
const std::array<search_field, 41> search_field_table = {{
    {"@url", "urls_table", "url", T},
    {"@rating", "info_table", "rating", I},
    {"@coloring", "info_table", "coloring", I},
    {"@date", "info_table", "created_datetime", I},
    {"@lat", "gps_table", "latitude", R},
    {"@lon", "gps_table", "longitude", R},
    {"@alt", "gps_table", "altitude", R},
    {"@model", "exif_table", "model", T},
    {"@focal_length", "exif_table", "focal_length", T},
    {"@aperture", "exif_table", "aperture", T},
    {"@exposure_time", "exif_table", "exposure_time", T},
    {"@iso", "exif_table", "iso", T},
    {"@iptc:contact:creator", contact, "creator", T},
    {"@iptc:contact:job_title", contact, "job_title", T},
    {"@iptc:contact:adress", contact, "adress", T},
    {"@iptc:contact:city", contact, "city", T},
    {"@iptc:contact:state", contact, "state", T},
    {"@iptc:contact:postal_code", contact, "postal_code", T},
    {"@iptc:contact:country", contact, "country", T},
    {"@iptc:contact:phone", contact, "phone", T},
    {"@iptc:contact:email", contact, "email", T},
    {"@iptc:contact:website", contact, "website", T},
    {"@iptc:content:headline", content, "headline", T},
    {"@iptc:content:description", content, "description", T},
    {"@iptc:content:keywords", content, "keywords", T},
    {"@iptc_subject_code", content, "iptc_subject_code", T},
    {"@iptc:content:description_writer", content, "description_writer", T},
    {"@iptc:image:date_created", image, "date_created", I},
    {"@iptc:image:intellectual_genre", image, "intellectual_genre", T},
    {"@iptc:image:iptc_scene", image, "iptc_scene", T},
    {"@iptc:image:location", image, "location", T},
    {"@iptc:image:city", image, "city", T},
    {"@iptc:image:country", image, "country", T},
    {"@iptc:image:iso_country_code", image, "iso_country_code", T},
    {"@iptc:status:title", status, "title", T},
    {"@iptc:status:job_id", status, "job_id", T},
    {"@iptc:status:instructions", status, "instructions", T},
    {"@iptc:status:provider", status, "provider", T},
    {"@iptc:status:source", status, "source", T},
    {"@iptc:status:copyright_notice", status, "copyright_notice", T},
    {"@iptc:status:right_usage_terms", status, "right_usage_terms", T},
}};

// Bare terms and unmatched field names fall back to this: a LIKE on the keyword column.
const search_field default_search_field = {"", "keywords_table", "keyword", T};

// Two-character operators come first: find_compare_operator takes the first one found, so
// "@rating>=3" gives ">=" rather than the "=" inside it.
const std::array<std::string_view, 5> compare_operators = {">=", "<=", ">", "<", "="};

namespace {

constexpr std::string_view like_operator = "LIKE";
constexpr std::string_view date_layout = "%02d/%02d/%04dT%02d:%02d:%02d";

bool is_or_word(std::string_view term) {
    return term == "OR" || term == "or";
}

// Parts joined by the operator as a balanced tree of brackets, so that thousands of terms
// stay within the statement parser's expression depth.
std::string join_balanced(std::span<const std::string> parts, std::string_view op) {
    // parts must not be empty. Three parts a, b, c give "(a OR (b OR c))" and four give "((a OR b)
    // OR (c OR d))", so depth grows with the logarithm of the count.
    if (parts.size() == 1) return parts.front();
    const std::size_t half = parts.size() / 2;
    std::string joined = "(";
    joined += join_balanced(parts.first(half), op);
    joined += ' ';
    joined += op;
    joined += ' ';
    joined += join_balanced(parts.subspan(half), op);
    joined += ')';
    return joined;
}

// A JSON array of the texts, to be bound as one value and read back by json_each: any number
// of urls or words travels as a single parameter.
std::string json_array(std::span<const std::string> texts) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        for (const char c : texts[i]) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += c;
            }
        }
        out += '"';
    }
    return out + "]";
}

// Adds the value and answers its parameter's name.
std::string parameter(sql::value value, std::vector<sql::value>& values) {
    // Names count from 1 after the push: with two values already held, the next one is named ?3.
    values.push_back(std::move(value));
    std::string name = "?";
    name += std::to_string(values.size());
    return name;
}

// "table.column op ?N".
std::string comparison_text(const term_comparison& c, std::vector<sql::value>& values) {
    // Table, column and operator come from the field table or fixed literals, never from the query
    // text; only the value is bound.
    return std::string(c.table) + "." + std::string(c.column) + " " + std::string(c.op) + " " +
           parameter(c.value, values);
}

void add_once(std::vector<std::string_view>& list, std::string_view item) {
    for (const std::string_view x : list)
        if (x == item) return;
    list.push_back(item);
}

void add_once(std::vector<std::string>& list, std::string item) {
    for (const std::string& x : list)
        if (x == item) return;
    list.push_back(std::move(item));
}

// A condition on the first comparison's table: the url has a row there satisfying any of the
// comparisons (those on other tables are read from the outer query's joined row).
std::string row_in_first_table(const std::vector<term_comparison>& group, bool negated,
                               std::vector<sql::value>& values) {
    std::vector<std::string> parts;
    for (const term_comparison& c : group) parts.push_back(comparison_text(c, values));
    // url_id IS NOT NULL keeps NOT IN working: under SQL rules, one NULL in the subquery's list
    // would make NOT IN never true.
    return std::string("urls_table.url_id ") + (negated ? "NOT IN" : "IN") +
           " (SELECT url_id FROM " + std::string(group.front().table) +
           " WHERE url_id IS NOT NULL AND " + join_balanced(parts, "OR") + ")";
}

}  // namespace

// Terms are split at spaces outside double quotes, and a run of spaces counts as one; quote marks
// stay in the term, so @model="a b" is one term.
string_list split_query_terms(std::string_view query) {
    string_list terms;
    bool in_quotes = false;
    std::size_t start = 0;
    bool has_previous = false;
    char previous = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        const bool previous_blank = has_previous && previous == ' ';
        if (c == '"') {
            in_quotes = !in_quotes;
        } else if (in_quotes) {
            // nothing
        } else if (c == ' ' && !previous_blank) {
            if (start < i) {
                terms.emplace_back(query.substr(start, i - start));
                start = i + 1;
            }
        } else if (previous_blank) {
            start = i;
        }
        previous = c;
        has_previous = true;
    }
    // A query ending in a space gives a final empty term, and an empty query gives one empty term.
    // An unclosed quote drops the term it opened: 'a "b c' gives just a.
    if (!in_quotes) terms.emplace_back(query.substr(std::min(start, query.size())));
    return terms;
}

// The operator may occur anywhere in the term; an empty view means none was found.
std::string_view find_compare_operator(std::string_view term) {
    for (const std::string_view op : compare_operators)
        if (term.find(op) != std::string_view::npos) return op;
    return {};
}

// An exact token match wins. Otherwise the first table token contained in the text is taken, so
// "@iptc:content:headlines" reads as the headline field; anything else is the keyword field.
const search_field& find_search_field(std::string_view field_text) {
    for (const search_field& f : search_field_table)
        if (f.token == field_text) return f;
    for (const search_field& f : search_field_table)
        if (field_text.find(f.token) != std::string_view::npos) return f;
    return default_search_field;
}

// Only a term that starts with @ and holds an operator names a field, split at the operator's
// first occurrence. Any other term is wholly a keyword value: "sunset" gives keyword LIKE
// '%sunset%', and an empty term gives keyword LIKE '%%'.
term_comparison term_condition(std::string_view term) {
    const std::string_view op = find_compare_operator(term);
    std::string_view field_text;
    std::string_view value = term;
    if (!term.empty() && term.front() == '@' && !op.empty()) {
        const std::size_t at = term.find(op);
        field_text = term.substr(0, at);
        value = term.substr(at + op.size());
    }
    const search_field& field =
        field_text.empty() ? default_search_field : find_search_field(field_text);
    // Non-text fields are reached only when a field was split off, so their operator is never
    // empty.
    term_comparison c{field.table, field.column, op, std::string()};
    if (field.type == search_field_type::text) {
        // Text fields always compare with LIKE, whatever operator was typed.
        c.op = like_operator;
        if (!value.empty() && value.front() == '"') {
            // A quoted value loses its first and last characters and gets no wildcards, so it must
            // match the whole column; a lone quote gives an empty pattern.
            c.value = std::string(value.size() >= 2 ? value.substr(1, value.size() - 2) : "");
        } else {
            std::string like = "%";
            like += value;
            like += '%';
            c.value = std::move(like);
        }
    } else if (field.column == "created_datetime" || field.column == "date_created") {
        c.value = static_cast<std::int64_t>(date_time::parse(value, date_layout).value());
    } else if (field.column == "coloring") {
        meta::color_label label = 0;
        label = meta::color_label_from_text(value);
        c.value = static_cast<std::int64_t>(label.value());
    } else {
        // Compared as the value itself: the column's numeric affinity reads the text.
        c.value = std::string(value);
    }
    return c;
}

// The urls go as one JSON-array parameter; an empty list gives [] and matches nothing.
std::string url_restriction(const string_list& urls, std::vector<sql::value>& values) {
    return "urls_table.url IN (SELECT value FROM json_each(" + parameter(json_array(urls), values) +
           "))";
}

std::string keyword_in_condition(std::string_view text, std::vector<sql::value>& values) {
    // No words gives an empty condition, which search_keywords reads as no urls.
    const string_list words = split(text, " ");
    if (words.empty()) return {};
    return "keywords_table.keyword IN (SELECT value FROM json_each(" +
           parameter(json_array(words), values) + "))";
}

namespace {

// A group's comparisons, each kept once: a repeated term adds nothing to the condition but a
// subquery (thousands of them cost seconds).
struct term_group {
    std::vector<term_comparison> terms;
    std::unordered_set<std::string> seen;
    std::size_t count = 0;  // terms given, repeats included

    // The key holds the table, column, operator, the value's variant index and the value, so a
    // text 3 and an integer 3 stay distinct.
    void add(term_comparison c) {
        ++count;
        std::string key = std::string(c.table) + '.' + std::string(c.column) + ' ' +
                          std::string(c.op) + ' ' + std::to_string(c.value.index()) + ' ';
        std::visit(
            [&](const auto& v) {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                    key += v;
                } else {
                    key += std::to_string(v);
                }
            },
            c.value);
        if (seen.insert(std::move(key)).second) terms.push_back(std::move(c));
    }
};

}  // namespace

bound_statement build_search_sql(std::string_view query, const string_list* restriction) {
    const string_list terms = split_query_terms(query);
    // A query with too many terms gets only a refusal text and no SQL.
    if (terms.size() > most_query_terms) {
        bound_statement refused;
        refused.refusal = "the query has " + std::to_string(terms.size()) +
                          " terms; at most " + std::to_string(most_query_terms) + " are taken";
        return refused;
    }
    term_group and_terms, or_terms, not_terms;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const std::string_view term = terms[i];
        // A leading '-' negates the rest of the term; a lone '-' becomes keyword LIKE '%%', which
        // excludes every url that has any keyword.
        if (!term.empty() && term.front() == '-') {
            not_terms.add(term_condition(term.substr(1)));
        } else if (is_or_word(term)) {
            // A connector only: a query of OR words alone gives no condition.
        } else if ((i + 1 < terms.size() && is_or_word(terms[i + 1])) ||
                   (i > 0 && is_or_word(terms[i - 1]))) {
            or_terms.add(term_condition(term));
        } else {
            and_terms.add(term_condition(term));
        }
    }
    std::vector<term_comparison>& and_group = and_terms.terms;
    std::vector<term_comparison>& or_group = or_terms.terms;
    std::vector<term_comparison>& not_group = not_terms.terms;
    // With fewer than two OR terms the group is dropped, not moved to AND: "cat OR" keeps no
    // condition on cat.
    if (or_terms.count < 2) or_group.clear();
    // With all groups empty the statement is empty, which run_query answers with no urls.
    if (and_group.empty() && or_group.empty() && not_group.empty()) return {};

    // Tables to join and columns to order by, in the order terms first name them.
    std::vector<std::string_view> tables;
    std::vector<std::string> order;
    // Every named table, NOT terms' included, is inner-joined, so a url needs a row in each to
    // appear; urls_table is already the FROM table.
    for (const auto* group : {&and_group, &or_group, &not_group}) {
        for (const term_comparison& c : *group) {
            if (c.table != "urls_table") add_once(tables, c.table);
            add_once(order, std::string(c.table) + "." + std::string(c.column));
        }
    }

    bound_statement out;
    std::vector<std::string> conditions;
    if (!and_group.empty()) {
        // The first AND comparison tests the joined row, and each later one gets its own subquery,
        // so two keyword terms can be met by two different keyword rows of the same url.
        conditions.push_back(comparison_text(and_group.front(), out.values));
        for (std::size_t i = 1; i < and_group.size(); ++i) {
            conditions.push_back(
                row_in_first_table({and_group[i]}, false, out.values));
        }
    }
    if (!or_group.empty()) {
        if (!and_group.empty()) {
            // With AND terms present, the OR comparisons share one subquery on the first OR term's
            // table.
            conditions.push_back(row_in_first_table(or_group, false, out.values));
        } else {
            std::vector<std::string> parts;
            for (const term_comparison& c : or_group) parts.push_back(comparison_text(c, out.values));
            conditions.push_back(join_balanced(parts, "OR"));
        }
    }
    // A url with any row meeting any NOT comparison is excluded.
    if (!not_group.empty()) conditions.push_back(row_in_first_table(not_group, true, out.values));
    if (restriction) conditions.push_back(url_restriction(*restriction, out.values));

    out.sql = "SELECT urls_table.url FROM urls_table";
    for (const std::string_view table : tables) {
        out.sql += " JOIN " + std::string(table) + " ON " + std::string(table) +
                   ".url_id = urls_table.url_id";
    }
    out.sql += " WHERE " + join_balanced(conditions, "AND");
    // GROUP BY turns the join's many rows per url into one; ordering by the named columns and then
    // url_id gives ties a fixed order.
    out.sql += " GROUP BY urls_table.url_id ORDER BY ";
    for (const std::string& column : order) out.sql += column + ", ";
    out.sql += "urls_table.url_id;";
    return out;
}

// The returned view names a fixed column that is pasted into SQL, so only these literals can
// appear there; an unknown key gives an empty view.
std::string_view sort_key_column(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> keys = {{
        {"url", "urls_table.url"},
        {"path", "urls_table.path"},
        {"filename", "urls_table.filename"},
        {"extension", "urls_table.extension"},
        {"info_id", "info_table.info_id"},
        {"created_datetime", "info_table.created_datetime"},
        {"modified_datetime", "info_table.modified_datetime"},
        {"rating", "info_table.rating"},
        {"coloring", "info_table.coloring"},
    }};
    for (const auto& [name, column] : keys)
        if (name == key) return column;
    return {};
}

}  // namespace osb
