// UFO folders that tarven-kit export wrote, read with libxml2: the fields of
// lib.plist, the glyph files that glyphs/contents.plist names, each glyph's
// contours and its own lib keys.
#include "own_font.h"

#include <charconv>
#include <climits>
#include <cstring>

#ifdef TARVEN_KIT_XML
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace kit {

#ifdef TARVEN_KIT_XML

namespace {

constexpr std::size_t MAX_GLYPH_FILE_NAME = 255;

// The most an export writes: a glyph of 16384 bytes is some 8192 points of
// about 60 bytes each; the property lists name up to 32767 glyphs. A file
// past its bound is refused before it is parsed, whose tree takes some
// thirty times the file's bytes.
constexpr std::uint64_t MAX_GLYPH_FILE = 2u << 20;
constexpr std::uint64_t MAX_PROPERTY_LIST = 8u << 20;

// The font units of an export's points: a grid of 256 positions of at most
// 65535 units, shifted by a glyph's shift, and a margin for what grid
// positions round to.
constexpr long MAX_COORDINATE = 1L << 26;

Error bad_ufo(const std::string& what) {
    return Error{ErrorKind::BAD_SOURCE, what};
}

// One parsed XML document; no network, no external entities, no DTD.
class Document {
  public:
    explicit Document(const Bytes& bytes)
        : doc_(bytes.size() > static_cast<std::size_t>(INT32_MAX)
                   ? nullptr
                   : xmlReadMemory(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
    ~Document() {
        if (doc_ != nullptr) {
            xmlFreeDoc(doc_);
        }
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    xmlNode* root() const { return doc_ != nullptr ? xmlDocGetRootElement(doc_) : nullptr; }

  private:
    xmlDoc* doc_;
};

bool is(const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The elements among a node's children.
std::vector<xmlNode*> elements(const xmlNode* node) {
    std::vector<xmlNode*> out;
    for (xmlNode* child = node != nullptr ? node->children : nullptr; child != nullptr;
         child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            out.push_back(child);
        }
    }
    return out;
}

std::string text_of(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

enum class Number { WHOLE, NONE, OUT_OF_RANGE };

// A whole decimal number in low..high, all of `text`.
Number parse_number(const std::string& text, long low, long high, long& value) {
    long long parsed = 0;
    const char* const end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
    if (text.empty() || result.ptr != end) {
        return Number::NONE;
    }
    if (result.ec == std::errc::result_out_of_range || parsed < low || parsed > high) {
        return Number::OUT_OF_RANGE;
    }
    value = static_cast<long>(parsed);
    return Number::WHOLE;
}

// What a number that is not one of low..high, or none at all, is called.
std::string wrong_number(const std::string& text, long low, long high) {
    // A file's own words are shown only in part: one may be any length.
    const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    return "'" + shown + "' is no whole number in " + std::to_string(low) + ".." +
           std::to_string(high);
}

// The key-value pairs of the <dict> `dict`, values as elements.
std::vector<std::pair<std::string, xmlNode*>> dict_entries(const xmlNode* dict) {
    std::vector<std::pair<std::string, xmlNode*>> entries;
    const std::vector<xmlNode*> children = elements(dict);
    for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
        if (is(children[i], "key")) {
            entries.emplace_back(text_of(children[i]), children[i + 1]);
        }
    }
    return entries;
}

// The root <dict> of a property list.
xmlNode* plist_dict(const Document& document) {
    const xmlNode* root = document.root();
    if (!is(root, "plist")) {
        return nullptr;
    }
    const std::vector<xmlNode*> children = elements(root);
    return children.size() == 1 && is(children[0], "dict") ? children[0] : nullptr;
}

// An <integer> of a property list, in low..high; nothing when `node` is no
// <integer>, an error naming `where` when it holds no such number.
std::optional<Error> integer_value(const xmlNode* node, const std::string& where, long low,
                                   long high, bool& found, long& value) {
    found = false;
    if (!is(node, "integer")) {
        return std::nullopt;
    }
    const std::string text = text_of(node);
    if (parse_number(text, low, high, value) != Number::WHOLE) {
        return bad_ufo(where + ": " + wrong_number(text, low, high));
    }
    found = true;
    return std::nullopt;
}

// A coordinate of a point: a whole number of units, as exports write them.
std::optional<Error> coordinate(const xmlNode* point, const char* name, const std::string& file,
                                long& value) {
    const std::optional<std::string> text = attribute(point, name);
    if (!text) {
        return bad_ufo("glyphs/" + file + ": a point without " + name);
    }
    switch (parse_number(*text, -MAX_COORDINATE, MAX_COORDINATE, value)) {
    case Number::WHOLE:
        return std::nullopt;
    case Number::NONE:
        return bad_ufo("glyphs/" + file + ": a point that is not on a whole font unit");
    case Number::OUT_OF_RANGE:
        break;
    }
    return bad_ufo("glyphs/" + file + ": a point's " + name + " " +
                   wrong_number(*text, -MAX_COORDINATE, MAX_COORDINATE));
}

// A name that stays inside the glyphs folder.
bool safe_file_name(const std::string& name) {
    return !name.empty() && name.size() <= MAX_GLYPH_FILE_NAME && name[0] != '.' &&
           name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<Error> read_glif(const Bytes& bytes, const std::string& file, OwnGlyph& glyph,
                               long& code) {
    const Document document(bytes);
    const xmlNode* root = document.root();
    if (!is(root, "glyph")) {
        return bad_ufo("glyphs/" + file + " is no glyph file");
    }
    bool has_code = false;
    for (const xmlNode* part : elements(root)) {
        if (is(part, "outline")) {
            for (const xmlNode* contour_node : elements(part)) {
                if (!is(contour_node, "contour")) {
                    continue;
                }
                FontContour contour;
                bool open = false;
                for (const xmlNode* point : elements(contour_node)) {
                    if (!is(point, "point")) {
                        continue;
                    }
                    FontPoint p;
                    const std::string type = attribute(point, "type").value_or("offcurve");
                    for (const auto& [name, value] : {std::pair<const char*, long*>{"x", &p.x},
                                                      std::pair<const char*, long*>{"y", &p.y}}) {
                        if (std::optional<Error> wrong = coordinate(point, name, file, *value)) {
                            return wrong;
                        }
                    }
                    if (type == "move") {
                        open = open || contour.empty();
                    } else if (type == "offcurve") {
                        p.kind = FontPoint::CUBIC_CONTROL;
                    } else if (type != "line" && type != "curve") {
                        return bad_ufo("glyphs/" + file + ": a point of type '" + type +
                                       "', which exports do not write");
                    }
                    contour.push_back(p);
                }
                if (!contour.empty() && contour[0].kind != FontPoint::ON) {
                    return bad_ufo("glyphs/" + file + ": a contour that starts off the curve");
                }
                glyph.contours.push_back(std::move(contour));
                glyph.open.push_back(open);
            }
        } else if (is(part, "lib")) {
            const std::vector<xmlNode*> dicts = elements(part);
            if (dicts.size() != 1 || !is(dicts[0], "dict")) {
                continue;
            }
            for (const auto& [key, value] : dict_entries(dicts[0])) {
                long number = 0;
                bool found = false;
                const std::string where = "glyphs/" + file + ": " + key;
                if (key == UFO_KEY_CODE) {
                    if (std::optional<Error> wrong =
                            integer_value(value, where, -32768, 32767, found, number)) {
                        return wrong;
                    }
                    if (found) {
                        code = number;
                        has_code = true;
                    }
                } else if (key == UFO_KEY_SHIFT) {
                    if (std::optional<Error> wrong =
                            integer_value(value, where, -32768, 32767, found, number)) {
                        return wrong;
                    }
                    if (found) {
                        glyph.shift = static_cast<int>(number);
                    }
                } else if (key == UFO_KEY_NO_BYTES) {
                    glyph.no_bytes = is(value, "true");
                } else if (key == UFO_KEY_BYTES) {
                    glyph.kept = bytes_of_base64(text_of(value));
                    if (!is(value, "data") || !glyph.kept ||
                        glyph.kept->size() > tarven::GLYPH_BUFFER_SIZE) {
                        return bad_ufo("glyphs/" + file + ": its bytes are no glyph's");
                    }
                }
            }
        }
    }
    if (!has_code) {
        code = LONG_MIN;
    }
    return std::nullopt;
}

} // namespace

bool ufo_import_available() {
    return true;
}

Result<Imported> import_own_ufo(const FolderReader& read) {
    Bytes bytes;
    if (std::optional<Error> fault = read("lib.plist", MAX_PROPERTY_LIST, bytes)) {
        if (fault->message != FOLDER_FILE_MISSING) {
            return *fault;
        }
        return bad_ufo("a folder without lib.plist, so no UFO that tarven-kit export wrote: "
                       "import reads Hershey fonts, fonts that FreeType opens and tarven-kit's "
                       "own exports");
    }
    OwnFields fields;
    {
        const Document document(bytes);
        const xmlNode* dict = plist_dict(document);
        if (dict == nullptr) {
            return bad_ufo("lib.plist is no property list");
        }
        bool type_seen = false;
        long first = 0, last = -1, width = 0, height = 0, unit = 0, baseline = 0;
        int seen = 0;
        for (const auto& [key, value] : dict_entries(dict)) {
            if (key == UFO_KEY_LAYOUT) {
                const std::optional<Bytes> layout = bytes_of_base64(text_of(value));
                std::size_t taken = 0;
                if (!is(value, "data") || !layout ||
                    !read_layout(layout->data(), layout->size(), fields.layout, taken) ||
                    taken != layout->size()) {
                    return bad_ufo("lib.plist holds a layout no export gives");
                }
                continue;
            }
            if (key == UFO_KEY_FONT_TYPE) {
                const std::string name = text_of(value);
                type_seen = name == "LINEAR_OUTLINE" || name == "CUBIC_OUTLINE";
                fields.type =
                    name == "CUBIC_OUTLINE" ? tarven::CUBIC_OUTLINE : tarven::LINEAR_OUTLINE;
                continue;
            }
            struct Field {
                const char* key;
                long* value;
                long low;
                long high;
            };
            const Field fields_of_lib[] = {
                {UFO_KEY_FIRST_CODE, &first, -32768, 32767},
                {UFO_KEY_LAST_CODE, &last, -32768, 32767},
                {UFO_KEY_GRID_WIDTH, &width, 1, tarven::MAX_GRID_SIZE},
                {UFO_KEY_GRID_HEIGHT, &height, 1, tarven::MAX_GRID_SIZE},
                {UFO_KEY_UNIT, &unit, 1, 65535},
                {UFO_KEY_BASELINE, &baseline, -32768, 32767},
            };
            for (const Field& field : fields_of_lib) {
                if (key != field.key) {
                    continue;
                }
                bool found = false;
                if (std::optional<Error> wrong = integer_value(
                        value, "lib.plist: " + key, field.low, field.high, found, *field.value)) {
                    return *wrong;
                }
                seen += found ? 1 : 0;
            }
        }
        if (!type_seen || seen != 6) {
            return bad_ufo("a UFO that tarven-kit export did not write (its lib.plist lacks the "
                           "keys org.tarven.kit.*): import reads Hershey fonts, fonts that "
                           "FreeType opens and tarven-kit's own exports");
        }
        if (first < -32768 || last > 32767 || last - first + 2 < 1 ||
            last - first + 2 > tarven::MAX_ENTRY_COUNT || width < 1 ||
            width > tarven::MAX_GRID_SIZE || height < 1 || height > tarven::MAX_GRID_SIZE ||
            unit < 1 || unit > 65535 || baseline < -32768 || baseline > 32767) {
            return bad_ufo("lib.plist holds values no export gives");
        }
        fields.first_code = static_cast<int>(first);
        fields.last_code = static_cast<int>(last);
        fields.width = static_cast<int>(width);
        fields.height = static_cast<int>(height);
        fields.unit = static_cast<int>(unit);
        fields.baseline = static_cast<int>(baseline);
    }
    if (std::optional<Error> fault = read("glyphs/contents.plist", MAX_PROPERTY_LIST, bytes)) {
        return *fault;
    }
    std::vector<std::string> files;
    {
        const Document document(bytes);
        const xmlNode* dict = plist_dict(document);
        if (dict == nullptr) {
            return bad_ufo("glyphs/contents.plist is no property list");
        }
        for (const auto& [name, value] : dict_entries(dict)) {
            const std::string file = text_of(value);
            if (!is(value, "string") || !safe_file_name(file)) {
                return bad_ufo("glyphs/contents.plist names a glyph file outside the folder");
            }
            if (name != ".notdef") {
                files.push_back(file);
            }
        }
    }
    std::vector<OwnGlyph> glyphs(
        static_cast<std::size_t>(fields.last_code - fields.first_code + 1));
    for (const std::string& file : files) {
        if (std::optional<Error> fault = read("glyphs/" + file, MAX_GLYPH_FILE, bytes)) {
            return *fault;
        }
        OwnGlyph glyph;
        long code = 0;
        if (std::optional<Error> fault = read_glif(bytes, file, glyph, code)) {
            return *fault;
        }
        if (code < fields.first_code || code > fields.last_code) {
            continue; // a glyph added since, with no code of the font
        }
        glyph.present = true;
        glyphs[static_cast<std::size_t>(code - fields.first_code)] = std::move(glyph);
    }
    return restore_own_font(fields, glyphs);
}

#else

bool ufo_import_available() {
    return false;
}

Result<Imported> import_own_ufo(const FolderReader&) {
    return Error{ErrorKind::BAD_SOURCE,
                 "UFO folders are not read by this tarven-kit, which was built without libxml2"};
}

#endif

} // namespace kit
