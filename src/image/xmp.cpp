// The Photo Sphere fields of an XMP packet, read by a small XML reader that knows just enough of the
// language for RDF packets: start and end tags with their attributes, text, comments, processing
// instructions, CDATA sections, the five named entities and character references, and namespace
// declarations in scope. It keeps a bounded stack of open elements and declarations, reads nothing
// outside the packet's bytes, and gives up (keeping what it found) where the markup breaks.
#include "image/xmp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const char PANORAMA_URI[] = "http://ns.google.com/photos/1.0/panorama/";

static const char* const field_names[PHOTO_SPHERE_FIELD_COUNT] = {
    "FullPanoWidthPixels",       "FullPanoHeightPixels",        "CroppedAreaImageWidthPixels",
    "CroppedAreaImageHeightPixels", "CroppedAreaLeftPixels",    "CroppedAreaTopPixels",
    "PoseHeadingDegrees",        "PosePitchDegrees",            "PoseRollDegrees",
    "InitialViewHeadingDegrees", "InitialViewPitchDegrees",     "InitialHorizontalFOVDegrees",
};

const char* photo_sphere_field_name(int field) {
    return field >= 0 && field < PHOTO_SPHERE_FIELD_COUNT ? field_names[field] : "";
}

// Deeper packets than this are not followed; real ones nest a handful of levels.
static const int MAX_DEPTH = 64;
static const int MAX_BINDINGS = 256;
static const int MAX_ATTRIBUTES = 64;
// A value longer than this is no number.
static const size_t VALUE_SIZE = 64;

// A stretch of the packet.
struct text_span {
    const char* start;
    size_t size;
};

static bool span_equals(text_span a, const char* b, size_t b_size) {
    return a.size == b_size && memcmp(a.start, b, b_size) == 0;
}

// A namespace declaration: prefix (empty for the default namespace) to the raw URI text, made by the
// element at depth.
struct binding {
    text_span prefix;
    text_span uri;
    int depth;
};

struct attribute {
    text_span name;
    text_span value;  // raw, between the quotes
};

struct xml_reader {
    const char* p;
    const char* end;
    binding bindings[MAX_BINDINGS];
    int binding_count;
    int depth;  // open elements
    photo_sphere_fields* fields;
    bool found;
    // The field element whose text is being read (-1: none), the depth inside it, and its text.
    int field;
    int field_depth;
    char text[VALUE_SIZE];
    size_t text_size;
    bool text_too_long;
};

static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static bool is_name_byte(char c) {
    return !is_space(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '"' && c != '\'';
}

static bool starts_with(const xml_reader& r, const char* text) {
    size_t n = strlen(text);
    return (size_t)(r.end - r.p) >= n && memcmp(r.p, text, n) == 0;
}

// Moves past the next occurrence of text; false when there is none.
static bool skip_past(xml_reader& r, const char* text) {
    size_t n = strlen(text);
    for (const char* q = r.p; (size_t)(r.end - q) >= n; q++) {
        if (memcmp(q, text, n) == 0) {
            r.p = q + n;
            return true;
        }
    }
    return false;
}

static void skip_spaces(xml_reader& r) {
    while (r.p < r.end && is_space(*r.p)) r.p++;
}

static text_span read_name(xml_reader& r) {
    const char* start = r.p;
    while (r.p < r.end && is_name_byte(*r.p)) r.p++;
    return {start, (size_t)(r.p - start)};
}

// Appends the text of raw with its entity and character references decoded; false when it does not
// fit out (size VALUE_SIZE, used bytes in *used) or a reference is broken.
static bool append_decoded(text_span raw, char* out, size_t* used) {
    static const struct {
        const char* name;
        char c;
    } entities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    const char* q = raw.start;
    const char* end = raw.start + raw.size;
    while (q < end) {
        char c = *q++;
        if (c == '&') {
            size_t left = (size_t)(end - q);
            bool matched = false;
            for (const auto& e : entities) {
                size_t n = strlen(e.name);
                if (left >= n && memcmp(q, e.name, n) == 0) {
                    c = e.c;
                    q += n;
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                // &#NN; or &#xNN;, ASCII only: a number needs no other.
                if (left < 3 || *q != '#') return false;
                q++;
                int base = 10;
                if (*q == 'x') {
                    base = 16;
                    q++;
                }
                long code = 0;
                int digits = 0;
                for (; q < end && *q != ';' && digits < 8; q++, digits++) {
                    char d = *q;
                    int v = d >= '0' && d <= '9' ? d - '0'
                            : base == 16 && d >= 'a' && d <= 'f' ? d - 'a' + 10
                            : base == 16 && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                                 : -1;
                    if (v < 0) return false;
                    code = code * base + v;
                }
                if (q == end || *q != ';' || digits == 0 || code <= 0 || code > 127) return false;
                q++;
                c = (char)code;
            }
        }
        if (*used + 1 >= VALUE_SIZE) return false;
        out[(*used)++] = c;
    }
    out[*used] = '\0';
    return true;
}

// The field named by a local name in the panorama namespace, or -1.
static int field_of(text_span local) {
    for (int f = 0; f < PHOTO_SPHERE_FIELD_COUNT; f++) {
        if (span_equals(local, field_names[f], strlen(field_names[f]))) return f;
    }
    return -1;
}

// Stores text (terminated, at most VALUE_SIZE bytes) as field's value when it is one finite number,
// blanks around it allowed, and the field has none yet.
static void store_value(xml_reader& r, int field, const char* text) {
    if (field < 0 || r.fields->present[field]) return;
    while (is_space(*text)) text++;
    char* end = nullptr;
    double v = strtod(text, &end);
    if (end == text) return;
    while (is_space(*end)) end++;
    if (*end != '\0' || !std::isfinite(v)) return;
    r.fields->value[field] = v;
    r.fields->present[field] = true;
    r.found = true;
}

// The URI a prefix is bound to in the current scope; false when it is unbound.
static bool resolve(const xml_reader& r, text_span prefix, text_span* uri) {
    for (int i = r.binding_count - 1; i >= 0; i--) {
        if (span_equals(r.bindings[i].prefix, prefix.start, prefix.size)) {
            *uri = r.bindings[i].uri;
            return true;
        }
    }
    return false;
}

// Splits a qualified name at its first colon; prefix empty when there is none.
static void split_name(text_span name, text_span* prefix, text_span* local) {
    const char* colon = (const char*)memchr(name.start, ':', name.size);
    if (!colon) {
        *prefix = {name.start, 0};
        *local = name;
        return;
    }
    *prefix = {name.start, (size_t)(colon - name.start)};
    *local = {colon + 1, name.size - prefix->size - 1};
}

// The field a qualified name stands for: the local name of a field with its prefix bound to the
// panorama namespace. Unprefixed attributes are in no namespace; unprefixed elements in the default one.
static int field_named(const xml_reader& r, text_span name, bool is_attribute) {
    text_span prefix, local, uri;
    split_name(name, &prefix, &local);
    if (prefix.size == 0 && is_attribute) return -1;
    if (!resolve(r, prefix, &uri)) return -1;
    if (!span_equals(uri, PANORAMA_URI, sizeof PANORAMA_URI - 1)) return -1;
    return field_of(local);
}

static void pop_bindings(xml_reader& r) {
    while (r.binding_count > 0 && r.bindings[r.binding_count - 1].depth > r.depth) r.binding_count--;
}

// A start tag after its '<'. Its declarations come into scope first, then its attributes and its name
// are read in that scope. False on broken markup or a bound exceeded.
static bool read_start_tag(xml_reader& r) {
    text_span name = read_name(r);
    if (name.size == 0) return false;
    attribute attributes[MAX_ATTRIBUTES];
    int count = 0;
    bool empty_element = false;
    for (;;) {
        skip_spaces(r);
        if (r.p >= r.end) return false;
        if (*r.p == '>') {
            r.p++;
            break;
        }
        if (*r.p == '/') {
            if (r.end - r.p < 2 || r.p[1] != '>') return false;
            r.p += 2;
            empty_element = true;
            break;
        }
        text_span attribute_name = read_name(r);
        if (attribute_name.size == 0) return false;
        skip_spaces(r);
        if (r.p >= r.end || *r.p != '=') return false;
        r.p++;
        skip_spaces(r);
        if (r.p >= r.end || (*r.p != '"' && *r.p != '\'')) return false;
        const char quote = *r.p++;
        const char* value_end = (const char*)memchr(r.p, quote, (size_t)(r.end - r.p));
        if (!value_end) return false;
        if (count == MAX_ATTRIBUTES) return false;
        attributes[count++] = {attribute_name, {r.p, (size_t)(value_end - r.p)}};
        r.p = value_end + 1;
    }
    if (r.depth == MAX_DEPTH) return false;
    r.depth++;
    for (int i = 0; i < count; i++) {
        text_span prefix, local;
        split_name(attributes[i].name, &prefix, &local);
        bool is_default = span_equals(attributes[i].name, "xmlns", 5);
        if (!is_default && !span_equals(prefix, "xmlns", 5)) continue;
        if (r.binding_count == MAX_BINDINGS) return false;
        text_span bound = is_default ? text_span{attributes[i].name.start, 0} : local;
        r.bindings[r.binding_count++] = {bound, attributes[i].value, r.depth};
    }
    for (int i = 0; i < count; i++) {
        int field = field_named(r, attributes[i].name, true);
        if (field < 0) continue;
        char value[VALUE_SIZE];
        size_t used = 0;
        if (append_decoded(attributes[i].value, value, &used)) store_value(r, field, value);
    }
    // A field element's own text is its value; anything nested inside it is not.
    if (r.field >= 0) r.field = -1;
    int field = field_named(r, name, false);
    if (field >= 0 && !empty_element) {
        r.field = field;
        r.field_depth = r.depth;
        r.text_size = 0;
        r.text_too_long = false;
    }
    if (empty_element) {
        r.depth--;
        pop_bindings(r);
    }
    return true;
}

static void take_text(xml_reader& r, text_span raw) {
    if (r.field < 0 || r.text_too_long) return;
    if (!append_decoded(raw, r.text, &r.text_size)) r.text_too_long = true;
}

// An end tag after its "</".
static bool read_end_tag(xml_reader& r) {
    if (!skip_past(r, ">")) return false;
    if (r.depth == 0) return false;
    if (r.field >= 0 && r.depth == r.field_depth) {
        if (!r.text_too_long) {
            r.text[r.text_size] = '\0';
            store_value(r, r.field, r.text);
        }
        r.field = -1;
    }
    r.depth--;
    pop_bindings(r);
    return true;
}

bool read_photo_sphere_fields(const char* data, size_t size, photo_sphere_fields* fields) {
    *fields = {};
    if (!data) return false;
    xml_reader* r = (xml_reader*)calloc(1, sizeof(xml_reader));
    if (!r) return false;
    r->p = data;
    r->end = data + size;
    r->fields = fields;
    r->field = -1;
    while (r->p < r->end) {
        if (*r->p != '<') {
            const char* start = r->p;
            const char* next = (const char*)memchr(r->p, '<', (size_t)(r->end - r->p));
            r->p = next ? next : r->end;
            take_text(*r, {start, (size_t)(r->p - start)});
            continue;
        }
        bool ok;
        if (starts_with(*r, "<?")) {
            ok = skip_past(*r, "?>");
        } else if (starts_with(*r, "<!--")) {
            ok = skip_past(*r, "-->");
        } else if (starts_with(*r, "<![CDATA[")) {
            r->p += 9;
            const char* start = r->p;
            ok = skip_past(*r, "]]>");
            // CDATA is literal text: no references in it.
            if (ok && r->field >= 0 && !r->text_too_long) {
                size_t n = (size_t)(r->p - 3 - start);
                if (r->text_size + n + 1 > VALUE_SIZE) {
                    r->text_too_long = true;
                } else {
                    memcpy(r->text + r->text_size, start, n);
                    r->text_size += n;
                }
            }
        } else if (starts_with(*r, "<!")) {
            ok = skip_past(*r, ">");
        } else if (starts_with(*r, "</")) {
            r->p += 2;
            ok = read_end_tag(*r);
        } else {
            r->p++;
            ok = read_start_tag(*r);
        }
        if (!ok) break;
    }
    bool found = r->found;
    free(r);
    return found;
}
