// The multires config: a small bounded JSON reader for config.json, the level and tile geometry, and
// the tile file names from the path template.
//
// The reader walks the text once, keeping only the few keys it needs; every string is bounded by its
// destination, nesting by MAX_DEPTH, the whole text by MULTIRES_CONFIG_MAX.
#include "load/multires.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char multires_face_letter[6] = {'f', 'r', 'b', 'l', 'u', 'd'};

static const int MAX_DEPTH = 64;

// ---- the JSON walk

struct json_cursor {
    const char* at;
    const char* end;
    int depth;
};

static void skip_blanks(json_cursor* c) {
    while (c->at < c->end && (*c->at == ' ' || *c->at == '\t' || *c->at == '\n' || *c->at == '\r')) c->at++;
}

// Takes the character ch after blanks; false, with the cursor past the blanks, when it is not there.
static bool take(json_cursor* c, char ch) {
    skip_blanks(c);
    if (c->at >= c->end || *c->at != ch) return false;
    c->at++;
    return true;
}

static int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Appends byte to out (size bytes) at *length; false when it would not leave room for the zero.
static bool put_byte(char* out, size_t size, size_t* length, unsigned value) {
    if (!out) return true;  // skipping: nothing kept
    if (*length + 1 >= size) return false;
    out[(*length)++] = (char)value;
    return true;
}

// A code point as UTF-8.
static bool put_code_point(char* out, size_t size, size_t* length, unsigned cp) {
    if (cp < 0x80) return put_byte(out, size, length, cp);
    if (cp < 0x800) return put_byte(out, size, length, 0xC0 | (cp >> 6)) && put_byte(out, size, length, 0x80 | (cp & 0x3F));
    return put_byte(out, size, length, 0xE0 | (cp >> 12)) && put_byte(out, size, length, 0x80 | ((cp >> 6) & 0x3F)) &&
           put_byte(out, size, length, 0x80 | (cp & 0x3F));
}

// A string into out (size bytes, zero-terminated), or skipped when out is null. False for a string
// that is malformed or does not fit. A zero character is refused: it would cut a file name short.
static bool read_string(json_cursor* c, char* out, size_t size) {
    if (!take(c, '"')) return false;
    size_t length = 0;
    while (c->at < c->end) {
        unsigned char ch = (unsigned char)*c->at++;
        if (ch == '"') {
            if (out) out[length] = '\0';
            return true;
        }
        if (ch < 0x20) return false;
        if (ch != '\\') {
            if (!put_byte(out, size, &length, ch)) return false;
            continue;
        }
        if (c->at >= c->end) return false;
        char escape = *c->at++;
        unsigned value = 0;
        switch (escape) {
        case '"': case '\\': case '/': value = (unsigned char)escape; break;
        case 'b': value = '\b'; break;
        case 'f': value = '\f'; break;
        case 'n': value = '\n'; break;
        case 'r': value = '\r'; break;
        case 't': value = '\t'; break;
        case 'u':
            if (c->end - c->at < 4) return false;
            for (int i = 0; i < 4; i++) {
                int digit = hex_digit(c->at[i]);
                if (digit < 0) return false;
                value = value * 16 + (unsigned)digit;
            }
            c->at += 4;
            // Surrogates name no character by themselves; file names here need none.
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
            if (!put_code_point(out, size, &length, value)) return false;
            continue;
        default: return false;
        }
        if (!put_byte(out, size, &length, value)) return false;
    }
    return false;
}

// A number as JSON writes it; false for anything else.
static bool read_number(json_cursor* c, double* value) {
    skip_blanks(c);
    const char* start = c->at;
    if (c->at < c->end && *c->at == '-') c->at++;
    const char* digits = c->at;
    while (c->at < c->end && ((*c->at >= '0' && *c->at <= '9') || *c->at == '.' || *c->at == 'e' ||
                              *c->at == 'E' || *c->at == '+' || *c->at == '-'))
        c->at++;
    if (c->at == digits || c->at - start > 40) return false;
    char buffer[48];
    memcpy(buffer, start, (size_t)(c->at - start));
    buffer[c->at - start] = '\0';
    char* end = nullptr;
    *value = strtod(buffer, &end);
    return end == buffer + (c->at - start) && std::isfinite(*value);
}

static bool take_word(json_cursor* c, const char* word) {
    skip_blanks(c);
    size_t n = strlen(word);
    if ((size_t)(c->end - c->at) < n || memcmp(c->at, word, n) != 0) return false;
    c->at += n;
    return true;
}

static bool skip_value(json_cursor* c);

// The members of an object or the elements of an array, each handed to member (objects) or skipped.
// member gets the key and must take its value; null for an array.
template <typename Member>
static bool walk_container(json_cursor* c, bool object, Member member) {
    if (!take(c, object ? '{' : '[')) return false;
    if (++c->depth > MAX_DEPTH) return false;
    const char close = object ? '}' : ']';
    if (take(c, close)) {
        c->depth--;
        return true;
    }
    for (;;) {
        if (object) {
            char key[MULTIRES_TEXT_SIZE];  // a longer key is refused with the text
            if (!read_string(c, key, sizeof key) || !take(c, ':') || !member(key)) return false;
        } else if (!member(nullptr)) {
            return false;
        }
        if (take(c, close)) break;
        if (!take(c, ',')) return false;
    }
    c->depth--;
    return true;
}

static bool skip_value(json_cursor* c) {
    skip_blanks(c);
    if (c->at >= c->end) return false;
    switch (*c->at) {
    case '"': return read_string(c, nullptr, 0);
    case '{': return walk_container(c, true, [c](const char*) { return skip_value(c); });
    case '[': return walk_container(c, false, [c](const char*) { return skip_value(c); });
    case 't': return take_word(c, "true");
    case 'f': return take_word(c, "false");
    case 'n': return take_word(c, "null");
    default: {
        double ignored = 0;
        return read_number(c, &ignored);
    }
    }
}

// ---- the config

// What the walk keeps, before it is checked.
struct config_fields {
    char type[32] = "";
    char base_path[MULTIRES_TEXT_SIZE] = "";
    char multires_base[MULTIRES_TEXT_SIZE] = "";
    char path[MULTIRES_TEXT_SIZE] = "";
    char extension[32] = "";
    double tile_resolution = 0, max_level = 0, cube_resolution = 0;
    bool has_multires = false;
    const char* missing_start = nullptr;  // the missingTiles array, walked again once the geometry is known
};

static bool read_multires_object(json_cursor* c, config_fields* f) {
    f->has_multires = true;
    return walk_container(c, true, [c, f](const char* key) {
        if (!strcmp(key, "path")) return read_string(c, f->path, sizeof f->path);
        if (!strcmp(key, "basePath")) return read_string(c, f->multires_base, sizeof f->multires_base);
        if (!strcmp(key, "extension")) return read_string(c, f->extension, sizeof f->extension);
        if (!strcmp(key, "tileResolution")) return read_number(c, &f->tile_resolution);
        if (!strcmp(key, "maxLevel")) return read_number(c, &f->max_level);
        if (!strcmp(key, "cubeResolution")) return read_number(c, &f->cube_resolution);
        if (!strcmp(key, "missingTiles")) {
            skip_blanks(c);
            f->missing_start = c->at;
        }
        return skip_value(c);
    });
}

static bool read_top_object(json_cursor* c, config_fields* f) {
    return walk_container(c, true, [c, f](const char* key) {
        if (c->depth == 1 && !strcmp(key, "type")) return read_string(c, f->type, sizeof f->type);
        if (c->depth == 1 && !strcmp(key, "basePath")) return read_string(c, f->base_path, sizeof f->base_path);
        if (c->depth == 1 && !strcmp(key, "multiRes")) return read_multires_object(c, f);
        return skip_value(c);
    });
}

// A whole number from low to high, or 0.
static int whole(double value, int low, int high) {
    if (!(value >= low && value <= high) || value != std::floor(value)) return 0;
    return (int)value;
}

int multires_level_count(int cube_resolution, int tile_resolution) {
    if (cube_resolution < 1 || cube_resolution > MULTIRES_MAX_CUBE || tile_resolution < MULTIRES_MIN_TILE ||
        tile_resolution > MULTIRES_MAX_TILE)
        return 0;
    int count = 1;
    for (int size = cube_resolution; size > tile_resolution; size /= 2) count++;
    return count <= MULTIRES_MAX_LEVELS ? count : 0;
}

// The level table from the checked sizes; false when the tiles would be too many.
static bool make_levels(multires_config* config) {
    int64_t first = 0;
    for (int level = 1; level <= config->max_level; level++) {
        int size = config->cube_resolution >> (config->max_level - level);
        if (size < 1) return false;
        config->level_size[level] = size;
        config->level_tiles[level] = (size + config->tile_resolution - 1) / config->tile_resolution;
        config->level_first[level] = first;
        first += 6 * (int64_t)config->level_tiles[level] * config->level_tiles[level];
        if (first > MULTIRES_MAX_TILES) return false;
    }
    config->tile_count = first;
    return true;
}

// Template fields: only %l %s %x %y are placeholders; every other character, a lone % included, is literal.
static bool fill_template(const multires_config* config, int level, int file, int row, int column, char* out,
                          size_t size, size_t* length) {
    for (const char* p = config->path; *p; p++) {
        char piece[16];
        if (p[0] == '%' && (p[1] == 'l' || p[1] == 's' || p[1] == 'x' || p[1] == 'y')) {
            p++;
            if (*p == 's') snprintf(piece, sizeof piece, "%c", multires_face_letter[file]);
            else snprintf(piece, sizeof piece, "%d", *p == 'l' ? level : *p == 'x' ? column : row);
        } else {
            piece[0] = *p, piece[1] = '\0';
        }
        size_t n = strlen(piece);
        if (*length + n >= size) return false;
        memcpy(out + *length, piece, n + 1);
        *length += n;
    }
    return true;
}

bool multires_tile_name(const multires_config* config, int level, int file, int row, int column, char* out,
                        size_t size) {
    size_t length = 0;
    if (size == 0) return false;
    out[0] = '\0';
    if (!fill_template(config, level, file, row, column, out, size, &length)) return false;
    if (out[0] == '/') memmove(out, out + 1, length);
    return true;
}

bool multires_tile_path(const multires_config* config, int level, int file, int row, int column, char* out,
                        size_t size) {
    size_t length = strlen(config->folder);
    if (length >= size) return false;
    memcpy(out, config->folder, length + 1);
    if (!fill_template(config, level, file, row, column, out, size, &length)) return false;
    size_t extension = strlen(config->extension);
    if (length + 1 + extension >= size) return false;
    out[length] = '.';
    memcpy(out + length + 1, config->extension, extension + 1);
    return true;
}

int64_t multires_tile_index(const multires_config* config, int level, int file, int row, int column) {
    int64_t n = config->level_tiles[level];
    return config->level_first[level] + ((int64_t)file * n + row) * n + column;
}

void multires_tile_size(const multires_config* config, int level, int row, int column, int* width, int* height) {
    const int t = config->tile_resolution, size = config->level_size[level];
    *width = size - column * t < t ? size - column * t : t;
    *height = size - row * t < t ? size - row * t : t;
}

// Looks name up among the tiles (a linear walk per name: missingTiles is short, the tiles are named
// once at load) and flags it. Names that match no tile are left alone, as Pannellum would never ask.
static void flag_missing(multires_config* config, const char* name) {
    // Either spelling: with or without the leading '/', with or without the extension.
    if (name[0] == '/') name++;
    char bare[MULTIRES_TEXT_SIZE];
    snprintf(bare, sizeof bare, "%s", name);
    size_t length = strlen(bare), extension = strlen(config->extension);
    if (length > extension + 1 && bare[length - extension - 1] == '.' &&
        !strcmp(bare + length - extension, config->extension))
        bare[length - extension - 1] = '\0';
    char candidate[MULTIRES_TEXT_SIZE];
    for (int level = 1; level <= config->max_level; level++) {
        const int n = config->level_tiles[level];
        for (int file = 0; file < 6; file++)
            for (int row = 0; row < n; row++)
                for (int column = 0; column < n; column++) {
                    if (!multires_tile_name(config, level, file, row, column, candidate, sizeof candidate)) continue;
                    if (!strcmp(candidate, bare)) {
                        config->missing[multires_tile_index(config, level, file, row, column)] = 1;
                        return;
                    }
                }
    }
}

// The missingTiles array (an array of tile names) walked again, now that the tiles are known.
static const char* read_missing(const char* start, const char* end, multires_config* config) {
    static const int MAX_MISSING = 4096;  // named one by one against every tile: bounded
    config->missing = (uint8_t*)calloc((size_t)config->tile_count, 1);
    if (!config->missing) return "out of memory for the missing tiles";
    json_cursor c = {start, end, 0};
    int count = 0;
    bool ok = walk_container(&c, false, [&c, config, &count](const char*) {
        char name[MULTIRES_TEXT_SIZE];
        if (++count > MAX_MISSING || !read_string(&c, name, sizeof name)) return false;
        flag_missing(config, name);
        return true;
    });
    return ok ? "" : "multiRes.missingTiles is not a list of at most 4096 tile names";
}

// Joins folder and the base paths into config->folder; false when too long.
static bool join_folder(const char* folder, const config_fields& f, multires_config* config) {
    // An absolute basePath stands alone; a relative one is taken from the config's folder.
    const char* root = f.base_path[0] == '/' ? "" : folder;
    int n = snprintf(config->folder, sizeof config->folder, "%s%s%s%s", root,
                     root[0] && f.base_path[0] ? "/" : "", f.base_path, f.multires_base);
    return n >= 0 && n < (int)sizeof config->folder;
}

// Only the template's own characters may name a file: no way out of the tile folder but the
// folder's own basePath.
static bool safe_template(const char* path) {
    for (const char* p = path; *p; p++)
        if (p[0] == '.' && p[1] == '.') return false;
    return path[0] != '\0';
}

const char* parse_multires_config(const char* text, size_t size, const char* folder, multires_config* config) {
    memset(config, 0, sizeof *config);
    if (size > MULTIRES_CONFIG_MAX) return "config.json is over 1 MiB";
    config_fields f;
    json_cursor c = {text, text + size, 0};
    if (!read_top_object(&c, &f)) return "config.json is not valid JSON (or nests too deep, or has an overlong text)";
    skip_blanks(&c);
    if (c.at != c.end) return "config.json has text after its object";
    if (strcmp(f.type, "multires") != 0 || !f.has_multires) return "config.json is not of type multires";
    config->tile_resolution = whole(f.tile_resolution, MULTIRES_MIN_TILE, MULTIRES_MAX_TILE);
    config->cube_resolution = whole(f.cube_resolution, 1, MULTIRES_MAX_CUBE);
    config->max_level = whole(f.max_level, 1, MULTIRES_MAX_LEVELS);
    if (!config->tile_resolution) return "multiRes.tileResolution is not a whole number from 8 to 8192";
    if (!config->cube_resolution) return "multiRes.cubeResolution is not a whole number from 1 to 131072";
    if (!config->max_level) return "multiRes.maxLevel is not a whole number from 1 to 16";
    if (!make_levels(config)) return "multiRes describes levels below one pixel or over a million tiles";
    if (!safe_template(f.path)) return "multiRes.path is missing or leaves the tile folder";
    if (f.extension[0] == '\0' || strchr(f.extension, '/') || strchr(f.extension, '\\'))
        return "multiRes.extension is missing or not a plain extension";
    memcpy(config->path, f.path, sizeof config->path);
    memcpy(config->extension, f.extension, sizeof config->extension);
    if (!join_folder(folder, f, config)) return "the tile folder's name is too long";
    if (!f.missing_start) return "";
    const char* error = read_missing(f.missing_start, text + size, config);
    if (error[0]) free_multires_config(config);
    return error;
}

void free_multires_config(multires_config* config) {
    free(config->missing);
    config->missing = nullptr;
}

static bool is_folder(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The config file of path (the file itself, or config.json in a folder) and its folder.
static bool config_names(const char* path, char* file, char* folder, size_t size) {
    if (is_folder(path)) {
        int n = snprintf(folder, size, "%s", path);
        if (n < 0 || (size_t)n >= size) return false;
        n = snprintf(file, size, "%s/config.json", path);
        return n >= 0 && (size_t)n < size;
    }
    int n = snprintf(file, size, "%s", path);
    if (n < 0 || (size_t)n >= size) return false;
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    if (backslash && (!slash || backslash > slash)) slash = backslash;
    if (!slash) {
        snprintf(folder, size, ".");
    } else {
        snprintf(folder, size, "%.*s", (int)(slash - path), path);
        if (slash == path) snprintf(folder, size, "/");
    }
    return true;
}

// Reads at most MULTIRES_CONFIG_MAX + 1 bytes of file into a fresh buffer; null when it cannot.
static char* read_text(const char* file, size_t* size) {
    FILE* f = fopen(file, "rb");
    if (!f) return nullptr;
    char* text = (char*)malloc(MULTIRES_CONFIG_MAX + 1);
    if (text) *size = fread(text, 1, MULTIRES_CONFIG_MAX + 1, f);
    fclose(f);
    return text;
}

const char* read_multires_config(const char* path, multires_config* config) {
    memset(config, 0, sizeof *config);
    char file[MULTIRES_TEXT_SIZE], folder[MULTIRES_TEXT_SIZE];
    if (!config_names(path, file, folder, sizeof file)) return "the name is too long";
    size_t size = 0;
    char* text = read_text(file, &size);
    if (!text) return errno == ENOENT ? "config.json is missing" : "config.json cannot be read";
    const char* error = parse_multires_config(text, size, folder, config);
    free(text);
    return error;
}

bool is_multires_name(const char* path) {
    if (is_folder(path)) {
        char file[MULTIRES_TEXT_SIZE];
        int n = snprintf(file, sizeof file, "%s/config.json", path);
        if (n < 0 || (size_t)n >= sizeof file) return false;
        FILE* f = fopen(file, "rb");
        if (f) fclose(f);
        return f != nullptr;
    }
    // A JSON object that says "multires" within its first kilobytes; anything else is a picture name.
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char start[4096 + 1];
    size_t got = fread(start, 1, sizeof start - 1, f);
    fclose(f);
    start[got] = '\0';
    size_t i = 0;
    while (i < got && (start[i] == ' ' || start[i] == '\t' || start[i] == '\n' || start[i] == '\r')) i++;
    return i < got && start[i] == '{' && memchr(start, 0, got) == nullptr && strstr(start, "\"multires\"") != nullptr;
}
