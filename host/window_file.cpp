/*
 * Turns the text of a window file into a WindowState, one component per line. A line is split into
 * tokens first; the attribute table then picks a reader for each attribute name, and the readers
 * move one shared cursor over the tokens. References between components wait until the last line
 * has been read, so a component may name one that is declared further down. A refusal travels up
 * as false with a message. Components are appended as they are read, so the caller passes a fresh
 * window and uses it only after true.
 */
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

// Splits on blanks, but a closing quote also ends a token: "a"b gives the text a and the bare word
// b. Tokens found before an error stay in the vector.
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
                // A backslash takes the next character literally, so \" puts a quote into the text
                // and \n gives a plain n. As the last character of the line it has nothing to
                // take, and the text then ends as unterminated.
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
            // With the opening quote at i, the tag fills i+1 to i+4 and the closing quote stands
            // at i+5, hence the step of six. The four characters are not looked at here, so blanks
            // among them survive.
            tokens.push_back({line.substr(i + 1, 4), false});
            i += 6;
        } else {
            // A bare word runs to the next blank, so a quote inside it is an ordinary character:
            // ab"c is one token.
            const auto end = line.find_first_of(" \t\r", i);
            tokens.push_back({line.substr(i, end == std::string::npos ? std::string::npos : end - i), false});
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return true;
}

const std::set<std::string> kKinds = {"label", "field", "checkbox", "button", "radio",
                                      "popup", "list",  "menu",     "value",  "picture"};

// Leaves value untouched on failure, so a caller's default survives a refused number.
bool parseInt(const std::string& s, int& value)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // A text without digits leaves end at its start, and "12x" leaves it at the x; both are
    // refused. A number too large for long comes back as the largest or smallest long, which the
    // range refuses, so errno need not be read. The range also makes the cast to int lossless.
    if (*end != '\0' || v < -1000000 || v > 1000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The attributes of one component line after its kind and tag, read one by
// one; each reader fills `error` when it refuses.
struct AttributeReader {
    const std::vector<Token>& tokens;
    // Index of the next unread token. The readers below advance it only when they succeed.
    std::size_t i;
    ComponentState& c;
    std::string& error;

    bool text(const char* what, std::string& into)
    {
        if (i >= tokens.size() || !tokens[i].quoted) {
            error = std::string(what) + " needs a quoted text";
            return false;
        }
        into = tokens[i++].text;
        return true;
    }
    bool integer(const char* what, int& into)
    {
        if (i >= tokens.size() || tokens[i].quoted || !parseInt(tokens[i].text, into)) {
            error = std::string(what) + " needs a number";
            return false;
        }
        ++i;
        return true;
    }
    bool word(const char* refusal, std::string& into)
    {
        if (i >= tokens.size() || tokens[i].quoted) {
            error = refusal;
            return false;
        }
        into = tokens[i++].text;
        return true;
    }
    bool tag(const char* what, Tag& into)
    {
        // The tag is stored before it is tested, so a bare word that is no tag leaves 0 in `into`.
        if (i >= tokens.size() || tokens[i].quoted || (into = tagFromText(tokens[i].text)) == 0) {
            error = std::string(what) + " needs a four-character tag";
            return false;
        }
        ++i;
        return true;
    }
};

// `item ['TAG'] "text"` of a popup or menu.
bool itemAttribute(AttributeReader& r)
{
    PopupItem item{0, {}};
    // An unquoted token can only be the optional tag, since the text must be quoted. Without one
    // the item keeps tag 0, which no tag from a file can equal.
    if (r.i < r.tokens.size() && !r.tokens[r.i].quoted) {
        item.tag = tagFromText(r.tokens[r.i].text);
        if (item.tag == 0) {
            r.error = "item tag '" + r.tokens[r.i].text + "' is not four characters";
            return false;
        }
        ++r.i;
    }
    if (!r.text("item", item.text))
        return false;
    r.c.items.push_back(item);
    return true;
}

bool columnAttribute(AttributeReader& r)
{
    ListColumn column{0, {}};
    // The width is read before the title, as in: column 80 "Name". The column is added only when
    // both were read.
    if (!r.integer("column", column.width) || !r.text("column", column.title))
        return false;
    r.c.columns.push_back(column);
    return true;
}

// The attributes: the kinds each applies to (blank-separated; null: every
// kind, or the reader checks) and its reader.
struct Attribute {
    const char* name;
    const char* kinds;
    bool (*read)(AttributeReader&);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of the
// table. A new attribute needs just a row here, with a reader that consumes exactly its own
// arguments.
const Attribute kAttributes[] = {
    {"text", nullptr, [](AttributeReader& r) { return r.text("text", r.c.text); }},
    {"password", "field",
     [](AttributeReader& r) {
         r.c.password = true;
         return true;
     }},
    {"checked", "checkbox radio",
     [](AttributeReader& r) {
         r.c.check = r.c.buttonState = 1;
         return true;
     }},
    {"group", "radio", [](AttributeReader& r) { return r.word("group needs a name", r.c.group); }},
    {"item", "popup menu", itemAttribute},
    {"selected", "popup", [](AttributeReader& r) { return r.integer("selected", r.c.selectedItem); }},
    {"column", "list", columnAttribute},
    {"echo", "list",
     [](AttributeReader& r) {
         r.c.echo = true;
         return true;
     }},
    {"value", "value", [](AttributeReader& r) { return r.integer("value", r.c.value); }},
    {"picture", "picture", [](AttributeReader& r) { return r.text("picture", r.c.picture); }},
    {"shows", "value", [](AttributeReader& r) { return r.tag("shows", r.c.shows); }},
    {"tip", nullptr, [](AttributeReader& r) { return r.text("tip", r.c.tip); }},
    {"for", "label", [](AttributeReader& r) { return r.tag("for", r.c.labelFor); }},
};

bool appliesTo(const char* kinds, const std::string& kind)
{
    // The blanks around both sides force a whole-word match: " button " is not found in " checkbox
    // radio ", nor would " box " be.
    return kinds == nullptr || (std::string(" ") + kinds + " ").find(" " + kind + " ") != std::string::npos;
}

// Reads the attributes of one component line; tokens[0..1] are kind and tag.
bool parseAttributes(const std::vector<Token>& tokens, ComponentState& c, std::string& error)
{
    AttributeReader r{tokens, 2, c, error};
    while (r.i < tokens.size()) {
        if (tokens[r.i].quoted) {
            error = "unexpected text \"" + tokens[r.i].text + "\"";
            return false;
        }
        // The name is consumed before its reader runs, so the reader finds the cursor on its first
        // argument. This also makes the loop advance for attributes without arguments, such as
        // `echo`.
        const std::string name = tokens[r.i++].text;
        const Attribute* attribute = nullptr;
        for (const Attribute& a : kAttributes)
            if (name == a.name)
                attribute = &a;
        if (attribute == nullptr) {
            error = "unknown attribute '" + name + "'";
            return false;
        }
        if (!appliesTo(attribute->kinds, c.kind)) {
            error = "'" + name + "' does not apply to a " + c.kind;
            return false;
        }
        if (!attribute->read(r))
            return false;
    }
    // Done after the whole line, so `selected` may stand before the items it counts. The index
    // starts at 0: three items allow 0 to 2. A selection of -1 becomes the first item if there is
    // one; an empty popup passes only with -1.
    if (c.kind == "popup") {
        if (c.selectedItem == -1 && !c.items.empty())
            c.selectedItem = 0;
        if (c.selectedItem < -1 || c.selectedItem >= static_cast<int>(c.items.size())) {
            error = "selected item out of range";
            return false;
        }
    }
    return true;
}

// A label names another component of its own window; a value control shows
// its value in a label of its own window.
bool checkReferences(const WindowState& window, const std::set<Tag>& tags, std::string& error)
{
    // A label may point at a component of another kind but not at itself. A value control must
    // find a component of kind label, which rules out itself as well.
    for (const ComponentState& c : window.components) {
        if (c.labelFor != 0 && (c.labelFor == c.tag || !tags.count(c.labelFor))) {
            error = "label '" + tagToText(c.tag) + "' is for '" + tagToText(c.labelFor) +
                    "', which is no other component of the window";
            return false;
        }
        const ComponentState* shown = c.shows != 0 ? window.find(c.shows) : nullptr;
        if (c.shows != 0 && (shown == nullptr || shown->kind != "label")) {
            error = "value '" + tagToText(c.tag) + "' shows '" + tagToText(c.shows) +
                    "', which is no label of the window";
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
    // Captures by reference, so the message carries the line being read at the time of the call.
    // It returns false so that callers can report and leave in one statement.
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // The carriage return counts as blank because getline leaves it on lines that end in CR
        // LF.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::vector<Token> tokens;
        std::string why;
        if (!tokenize(line, tokens, why))
            return fail(why);
        // The line holds a character that is not blank, so a successful tokenize has produced at
        // least one token.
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
        // The set refuses a second insert of the same tag. It is also what checkReferences later
        // searches for label targets.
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
    return checkReferences(window, tags, error);
}

} // namespace host
