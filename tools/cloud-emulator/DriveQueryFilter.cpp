/*
 * Turns the text of a search into one predicate over items. tokenize() cuts the text into tokens,
 * Parser reads them by recursive descent and joins small closures into larger ones, and
 * DriveQueryFilter::parse() wraps the result. The text is read once, and afterwards a match is
 * just a call of the closure. An empty optional at whatever depth means the query is refused; it
 * is passed straight up and becomes a single 400 error, with no attempt to go back and read the
 * tokens another way.
 */
#include "cloud-emulator/DriveQueryFilter.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace cloud_emulator {

using platform::foundation::Error;
using platform::foundation::Result;

namespace {

// A quoted text and a bare word are kept apart, so the quoted name 'or' cannot be taken for the
// operator. End closes the list and carries no text.
struct Token {
    enum Kind { Word, Text, Symbol, End } kind;
    std::string text;
};

// The cast to unsigned char matters: std::tolower is undefined for the negative values that bytes
// of non-ASCII text can have as plain char.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::vector<Token>> tokenize(const std::string& q) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < q.size()) {
        const char c = q[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '\'') {
            std::string text;
            ++i;
            bool closed = false;
            while (i < q.size()) {
                // A backslash takes the next character as it is, so 'it\'s' reads as it's and the
                // escaped quote does not end the text.
                if (q[i] == '\\' && i + 1 < q.size()) {
                    text += q[i + 1];
                    i += 2;
                } else if (q[i] == '\'') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    text += q[i++];
                }
            }
            if (!closed) return std::nullopt;
            tokens.push_back({Token::Text, std::move(text)});
        } else if (c == '(' || c == ')' || c == '=') {
            tokens.push_back({Token::Symbol, std::string(1, c)});
            ++i;
        } else if (c == '!' || c == '<' || c == '>') {
            std::string op(1, c);
            // Joins "!=", "<=" and ">=" into one symbol; a lone "!" is refused, as negation is
            // spelled "not".
            if (i + 1 < q.size() && q[i + 1] == '=') op += '=';
            if (op == "!") return std::nullopt;
            tokens.push_back({Token::Symbol, op});
            i += op.size();
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            std::string word;
            while (i < q.size() && (std::isalnum(static_cast<unsigned char>(q[i])) || q[i] == '_')) word += q[i++];
            tokens.push_back({Token::Word, std::move(word)});
        } else {
            return std::nullopt;
        }
    }
    // The closing token lets the parser look at the current token without a bounds check, and is
    // the sole token of a blank query.
    tokens.push_back({Token::End, {}});
    return tokens;
}

// One method per level of binding: "or" is loosest, then "and", then "not" and parentheses. So "a
// or b and c" means a or (b and c), and "not a and b" means (not a) and b.
class Parser {
public:
    using Predicate = DriveQueryFilter::Predicate;

    Parser(std::vector<Token> tokens, std::function<std::string(const std::string&)> resolveId)
        : m_tokens(std::move(tokens)), m_resolveId(std::move(resolveId)) {}

    std::optional<Predicate> parseAll() {
        auto predicate = parseOr();
        // Tokens left over after a complete expression refuse the query, as in "trashed = false
        // trashed".
        if (!predicate || peek().kind != Token::End) return std::nullopt;
        return predicate;
    }

private:
    const Token& peek() const { return m_tokens[m_pos]; }
    // Stays on End once it is reached, so a query that breaks off early cannot run past the list.
    const Token& next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }
    // Keywords match in either case and are consumed on a match alone. `word` must be given in
    // lower case.
    bool acceptWord(const char* word) {
        if (peek().kind == Token::Word && lowered(peek().text) == word) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool acceptSymbol(const char* symbol) {
        if (peek().kind == Token::Symbol && peek().text == symbol) {
            ++m_pos;
            return true;
        }
        return false;
    }

    std::optional<Predicate> parseOr() {
        auto left = parseAnd();
        while (left && acceptWord("or")) {
            auto right = parseAnd();
            if (!right) return std::nullopt;
            // Both sides are captured by value, because `left` is overwritten by the very closure
            // that uses its old value. Chains group from the left.
            left = [a = *left, b = *right](const DriveItem& item) { return a(item) || b(item); };
        }
        return left;
    }

    std::optional<Predicate> parseAnd() {
        auto left = parseUnary();
        while (left && acceptWord("and")) {
            auto right = parseUnary();
            if (!right) return std::nullopt;
            left = [a = *left, b = *right](const DriveItem& item) { return a(item) && b(item); };
        }
        return left;
    }

    std::optional<Predicate> parseUnary() {
        if (acceptWord("not")) {
            auto inner = parseUnary();
            if (!inner) return std::nullopt;
            return [a = *inner](const DriveItem& item) { return !a(item); };
        }
        if (acceptSymbol("(")) {
            auto inner = parseOr();
            if (!inner || !acceptSymbol(")")) return std::nullopt;
            return inner;
        }
        return parseTerm();
    }

    std::optional<Predicate> parseTerm() {
        if (peek().kind == Token::Text) {
            const std::string value = next().text;
            if (!acceptWord("in") || !acceptWord("parents")) return std::nullopt;
            // The id is resolved once, while parsing, so "root" becomes the stored id before items
            // are compared.
            return [id = m_resolveId(value)](const DriveItem& item) {
                return std::find(item.parents.begin(), item.parents.end(), id) != item.parents.end();
            };
        }
        if (peek().kind != Token::Word) return std::nullopt;
        const std::string field = next().text;
        std::string op;
        if (acceptWord("contains")) op = "contains";
        else if (peek().kind == Token::Symbol && peek().text != "(" && peek().text != ")") op = next().text;
        else return std::nullopt;

        if (field == "trashed" || field == "starred") {
            if (op != "=" && op != "!=") return std::nullopt;
            const Token value = next();
            if (value.kind != Token::Word || (value.text != "true" && value.text != "false")) return std::nullopt;
            // Folds value and operator into the state looked for: "trashed != false" gives (false
            // == false), so true is wanted.
            const bool wanted = (value.text == "true") == (op == "=");
            // No item counts as starred here, so "starred = false" matches everything and "starred
            // = true" nothing.
            if (field == "starred") return [wanted](const DriveItem&) { return !wanted; };
            return [wanted](const DriveItem& item) { return item.trashed == wanted; };
        }

        if (peek().kind != Token::Text) return std::nullopt;
        const std::string value = next().text;
        if (field == "name" || field == "mimeType" || field == "fullText") {
            // A fullText search looks at the item's name too, not at the file's bytes, and accepts
            // no operator but "contains".
            const bool isName = field != "mimeType";
            auto get = [isName](const DriveItem& item) -> const std::string& { return isName ? item.name : item.mimeType; };
            if (op == "=" && field != "fullText") return [get, value](const DriveItem& item) { return get(item) == value; };
            if (op == "!=" && field != "fullText") return [get, value](const DriveItem& item) { return get(item) != value; };
            if (op != "contains") return std::nullopt;
            if (field == "name")  // the service matches name prefixes, without regard to case
                return [v = lowered(value)](const DriveItem& item) { return lowered(item.name).rfind(v, 0) == 0; };
            // Reached by mimeType and fullText, which match anywhere in the text: 'port' finds
            // "Report.txt" through fullText, while a name test would need 'rep'.
            return [get, v = lowered(value)](const DriveItem& item) { return lowered(get(item)).find(v) != std::string::npos; };
        }
        if (field == "modifiedTime" || field == "createdTime") {
            const bool modified = field == "modifiedTime";
            // RFC 3339 texts in UTC compare in time order as plain strings.
            auto cmp = [modified, value](const DriveItem& item) {
                return (modified ? item.modifiedTime : item.createdTime).compare(value);
            };
            if (op == "=") return [cmp](const DriveItem& i) { return cmp(i) == 0; };
            if (op == "!=") return [cmp](const DriveItem& i) { return cmp(i) != 0; };
            if (op == "<") return [cmp](const DriveItem& i) { return cmp(i) < 0; };
            if (op == "<=") return [cmp](const DriveItem& i) { return cmp(i) <= 0; };
            if (op == ">") return [cmp](const DriveItem& i) { return cmp(i) > 0; };
            if (op == ">=") return [cmp](const DriveItem& i) { return cmp(i) >= 0; };
        }
        // Unknown fields end here, as do times combined with "contains".
        return std::nullopt;
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    std::function<std::string(const std::string&)> m_resolveId;
};

}  // namespace

Result<DriveQueryFilter> DriveQueryFilter::parse(const std::string& q,
                                                 std::function<std::string(const std::string&)> resolveId) {
    auto tokens = tokenize(q);
    if (!tokens) return Error{"DriveQueryFilter", 400, "Invalid Value"};
    // Just the End token means an empty or blank query: the null predicate lets matches() accept
    // every item.
    if (tokens->size() == 1) return DriveQueryFilter(nullptr);
    Parser parser(std::move(*tokens), std::move(resolveId));
    auto predicate = parser.parseAll();
    if (!predicate) return Error{"DriveQueryFilter", 400, "Invalid Value"};
    return DriveQueryFilter(std::move(*predicate));
}

}  // namespace cloud_emulator
