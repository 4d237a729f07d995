#include "host/window_file.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace host {
namespace {

struct Token {
    std::string text;
    bool quoted = false; // "text" (a bare word or 'tag' is not)
};

bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            Token t{"", true};
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                t.text += line[i++];
            }
            if (i >= line.size()) {
                error = "unterminated quoted text";
                return false;
            }
            ++i;
            tokens.push_back(t);
        } else if (c == '\'') {
            // A tag that holds blanks: exactly four characters between quotes.
            if (i + 5 >= line.size() || line[i + 5] != '\'') {
                error = "a quoted tag must be four characters between single quotes";
                return false;
            }
            tokens.push_back({line.substr(i + 1, 4), false});
            i += 6;
        } else {
            const auto end = line.find_first_of(" \t\r", i);
            tokens.push_back({line.substr(i, end == std::string::npos ? std::string::npos : end - i), false});
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return true;
}

const std::set<std::string> kKinds = {"label", "field", "checkbox", "button", "radio",
                                      "popup", "list",  "menu",     "value",  "picture"};

bool parseInt(const std::string& s, int& value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < -1000000 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// `tip "text"` (any kind) or `for TAG` (labels) at tokens[i], which is
// moved past its value.
bool namingAttribute(const std::string& attr, const std::vector<Token>& tokens, std::size_t& i,
                     ComponentState& c, std::string& error)
{
    const bool tip = attr == "tip";
    if (!tip && c.kind != "label") {
        error = "'for' does not apply to a " + c.kind;
        return false;
    }
    if (i >= tokens.size() || tokens[i].quoted != tip || (!tip && tagFromText(tokens[i].text) == 0)) {
        error = tip ? "tip needs a quoted text" : "for needs a four-character tag";
        return false;
    }
    if (tip)
        c.tip = tokens[i].text;
    else
        c.labelFor = tagFromText(tokens[i].text);
    ++i;
    return true;
}

// Reads the attributes of one component line; tokens[0..1] are kind and tag.
bool parseAttributes(const std::vector<Token>& tokens, ComponentState& c, std::string& error)
{
    const std::string& kind = c.kind;
    std::size_t i = 2;
    auto needText = [&](const char* what, std::string& into) {
        if (i >= tokens.size() || !tokens[i].quoted) {
            error = std::string(what) + " needs a quoted text";
            return false;
        }
        into = tokens[i++].text;
        return true;
    };
    auto needInt = [&](const char* what, int& into) {
        if (i >= tokens.size() || tokens[i].quoted || !parseInt(tokens[i].text, into)) {
            error = std::string(what) + " needs a number";
            return false;
        }
        ++i;
        return true;
    };
    auto allowed = [&](const std::string& attr, std::initializer_list<const char*> kinds) {
        for (const char* k : kinds)
            if (kind == k)
                return true;
        error = "'" + attr + "' does not apply to a " + kind;
        return false;
    };
    while (i < tokens.size()) {
        if (tokens[i].quoted) {
            error = "unexpected text \"" + tokens[i].text + "\"";
            return false;
        }
        const std::string attr = tokens[i++].text;
        if (attr == "text") {
            if (!needText("text", c.text))
                return false;
        } else if (attr == "password") {
            if (!allowed(attr, {"field"}))
                return false;
            c.password = true;
        } else if (attr == "checked") {
            if (!allowed(attr, {"checkbox", "radio"}))
                return false;
            c.check = c.buttonState = 1;
        } else if (attr == "group") {
            if (!allowed(attr, {"radio"}))
                return false;
            if (i >= tokens.size() || tokens[i].quoted) {
                error = "group needs a name";
                return false;
            }
            c.group = tokens[i++].text;
        } else if (attr == "item") {
            if (!allowed(attr, {"popup", "menu"}))
                return false;
            PopupItem item{0, {}};
            if (i < tokens.size() && !tokens[i].quoted) {
                item.tag = tagFromText(tokens[i].text);
                if (item.tag == 0) {
                    error = "item tag '" + tokens[i].text + "' is not four characters";
                    return false;
                }
                ++i;
            }
            if (!needText("item", item.text))
                return false;
            c.items.push_back(item);
        } else if (attr == "selected") {
            if (!allowed(attr, {"popup"}) || !needInt("selected", c.selectedItem))
                return false;
        } else if (attr == "column") {
            if (!allowed(attr, {"list"}))
                return false;
            ListColumn col{0, {}};
            if (!needInt("column", col.width) || !needText("column", col.title))
                return false;
            c.columns.push_back(col);
        } else if (attr == "echo") {
            if (!allowed(attr, {"list"}))
                return false;
            c.echo = true;
        } else if (attr == "value") {
            if (!allowed(attr, {"value"}) || !needInt("value", c.value))
                return false;
        } else if (attr == "picture") {
            if (!allowed(attr, {"picture"}) || !needText("picture", c.picture))
                return false;
        } else if (attr == "tip" || attr == "for") {
            if (!namingAttribute(attr, tokens, i, c, error))
                return false;
        } else {
            error = "unknown attribute '" + attr + "'";
            return false;
        }
    }
    if (kind == "popup") {
        if (c.selectedItem == -1 && !c.items.empty())
            c.selectedItem = 0;
        if (c.selectedItem < -1 || c.selectedItem >= static_cast<int>(c.items.size())) {
            error = "selected item out of range";
            return false;
        }
    }
    return true;
}

} // namespace

bool parseWindowFile(const std::string& text, WindowState& window, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool haveHeader = false;
    std::set<Tag> tags;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::vector<Token> tokens;
        std::string why;
        if (!tokenize(line, tokens, why))
            return fail(why);
        const std::string& word = tokens[0].text;
        if (word == "window" && !tokens[0].quoted) {
            if (haveHeader)
                return fail("a second 'window' line");
            if (tokens.size() > 2 || (tokens.size() == 2 && !tokens[1].quoted))
                return fail("'window' takes one quoted title");
            window.title = tokens.size() == 2 ? tokens[1].text : "";
            haveHeader = true;
            continue;
        }
        if (!haveHeader)
            return fail("the file must begin with a 'window' line");
        if (tokens[0].quoted || !kKinds.count(word))
            return fail("unknown component kind '" + word + "'");
        if (tokens.size() < 2 || tokens[1].quoted || tagFromText(tokens[1].text) == 0)
            return fail("a " + word + " needs a four-character tag");
        ComponentState c;
        c.kind = word;
        c.tag = tagFromText(tokens[1].text);
        if (!tags.insert(c.tag).second)
            return fail("tag '" + tokens[1].text + "' used twice");
        if (!parseAttributes(tokens, c, why))
            return fail(why);
        window.components.push_back(std::move(c));
    }
    if (!haveHeader) {
        error = "no 'window' line";
        return false;
    }
    // A label names a component of its own window, and not itself.
    for (const ComponentState& c : window.components)
        if (c.labelFor != 0 && (c.labelFor == c.tag || !tags.count(c.labelFor))) {
            error = "label '" + tagToText(c.tag) + "' is for '" + tagToText(c.labelFor) +
                    "', which is no other component of the window";
            return false;
        }
    return true;
}

} // namespace host
