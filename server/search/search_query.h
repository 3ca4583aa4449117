// The search index's query language: a query text is split into terms, each term becomes one
// comparison on one column ("beach", "\"new york\"", "@rating>=4", "-sea", "cat OR dog"), and
// the comparisons make one statement over the index. Table, column and operator texts come
// only from the fixed tables here and the schema; every value travels as a bound parameter.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sqlite_db.h"
#include "foundation/text.h"

namespace osb {

enum class search_field_type { text, integer, real };

struct search_field {
    std::string_view token;
    std::string_view table;
    std::string_view column;
    search_field_type type;
};

// The 41 fields a term can name, tested in this order.
extern const std::array<search_field, 41> search_field_table;
// keywords_table.keyword: the field of a term that names none.
extern const search_field default_search_field;
// ">=", "<=", ">", "<", "=": the comparison operators in order of precedence.
extern const std::array<std::string_view, 5> compare_operators;

// The terms of a query: blanks separate them outside double quotes; quotes stay part of their
// term; an unterminated quote drops its term and everything after; a trailing blank and the
// empty query give an empty term.
string_list split_query_terms(std::string_view query);

// The first operator (in precedence order) that occurs anywhere in the term; empty when none.
std::string_view find_compare_operator(std::string_view term);

// The first field whose token equals the field text, else the first whose token occurs in
// it, else the default field.
const search_field& find_search_field(std::string_view field_text);

// One term's comparison: the field's table and column, the operator (one of
// compare_operators, or LIKE for text), the value to bind.
struct term_comparison {
    std::string_view table;
    std::string_view column;
    std::string_view op;  // "LIKE" for text fields
    sql::value value;
};
term_comparison term_condition(std::string_view term);

// The most terms a query may have (OR words and repeats counted): far more than anyone
// types, and few enough that no statement of the language grows past what the index can run
// in moments. A longer query is refused before any statement is built.
inline constexpr std::size_t most_query_terms = 256;

// A statement and the values of its parameters ?1, ?2, ... in order. An empty sql text means
// the query gives no condition, so no urls (and no statement runs); a refusal says why the
// query was not taken (then no statement runs either).
struct bound_statement {
    std::string sql;
    std::vector<sql::value> values;
    std::string refusal;
};

// The statement of a query, restricted to the urls when a restriction is given; a refusal
// when the query has more than most_query_terms terms.
bound_statement build_search_sql(std::string_view query, const string_list* restriction);

// The condition "urls_table.url is one of these", its one value appended to values.
std::string url_restriction(const string_list& urls, std::vector<sql::value>& values);
// The condition "keywords_table.keyword equals one of the text's blank-separated words";
// empty when the text gives no words.
std::string keyword_in_condition(std::string_view text, std::vector<sql::value>& values);

// The order keys list_sorted takes, with their tables: url, path, filename, extension,
// info_id, created_datetime, modified_datetime, rating, coloring. Empty for any other key.
std::string_view sort_key_column(std::string_view key);

}  // namespace osb
