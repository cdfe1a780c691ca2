// The panorama tools' inputs: read by the viewer's own readers, cut by the code behind its -e and -c,
// face sets named as its start-up code names them.
#include "tool_inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/face_names.h"
#include "image/equirect.h"
#include "image/readers.h"
#include "load/equirect.h"
#include "load/slots.h"
#include "state/viewer_state.h"

// Turns a tool's options and file names into six cube faces, handed out one at a time or in bands
// of rows. choose_tool_input settles the input kind first, since open_tool_source relies on its
// check of the name count when it indexes the names. Opening reads and places the single picture,
// or for a face set only derives six file names; tool_source_face and tool_source_face_rows then
// work from that source. Failures travel as text, empty meaning success, except in tool_number and
// faces_at_once, which return plain numbers.
int tool_number(const char* text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    // strtol reports overflow only through errno, hence the reset before it; *end catches trailing
    // text, so "12x" gives 0.
    long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return 0;
    return (int)v;
}

std::string choose_tool_input(tool_input* input) {
    if (input->kind == INPUT_CUBE && input->faces_asked) return "give --cube or --faces, not both";
    // Settled before the counts are checked: six names without --faces become a face set here, so
    // --field with them is refused below.
    if (input->faces_asked || (input->kind == INPUT_EQUIRECT && input->names.size() == 6)) input->kind = INPUT_FACES;
    if (input->kind != INPUT_FACES && input->names.size() != 1) return "give one input picture";
    if (input->kind == INPUT_FACES && input->names.size() != 1 && input->names.size() != 6)
        return "give one face name (with its index digit 0-5) or six";
    if (input->field_given && input->kind != INPUT_EQUIRECT) return "--field applies to an equirectangular input only";
    return "";
}

std::string read_tool_picture(const std::string& path, image* picture) {
    if (read_picture(picture, path.c_str())) return "";
    return tool_picture_failure(path);
}

std::string tool_picture_failure(const std::string& path) {
    const char* reason = picture_failure(path.c_str());
    return reason[0] ? reason : "not a picture this program reads, or damaged";
}

std::string over_limit_hint(const tool_input& input) {
    return input.kind == INPUT_EQUIRECT && read_failure_takes_bands() ? " (orvex-tiles reads it in bands)" : "";
}

// The six face file names of a face set input, as the viewer derives them; an empty text, else why not.
static std::string face_input_names(const std::vector<std::string>& inputs, std::vector<std::string>* names) {
    std::string joined;
    for (const std::string& name : inputs) {
        // Quoted as the viewer's start-up code quotes them, so that a name may hold blanks.
        bool blank = false;
        // Unsigned, so that bytes from 128 up, as in UTF-8 names, don't turn negative where char
        // is signed and count as blanks.
        for (unsigned char c : name) {
            if (c == '"') return name + ": a face name with a double quote; the viewer cannot take it either";
            blank = blank || c <= 32;
        }
        // The viewer's name buffers would cut a longer name, which could name another file.
        if (name.size() >= FACE_NAME_SIZE) return name.substr(0, 40) + "...: a face name over 259 bytes";
        const std::string quote = blank ? "\"" : "";
        // The names a.png and b c.png become: a.png "b c.png"
        joined += (joined.empty() ? "" : " ") + quote + name + quote;
    }
    char buffers[6][FACE_NAME_SIZE];
    char* pointers[6];
    for (int i = 0; i < 6; i++) pointers[i] = buffers[i];
    const char* error = make_face_names(joined.c_str(), FACE_NAME_SIZE, pointers);
    if (error) return inputs[0] + ": " + error;
    // Copies the names into strings, as the buffers end with this function.
    names->assign(pointers, pointers + 6);
    return "";
}

std::string open_tool_source(const tool_input& input, int size, tool_source* source) {
    // Only the address is kept, so input must outlive source.
    source->input = &input;
    // No face file is opened yet; an unreadable one shows up in tool_source_face.
    if (input.kind == INPUT_FACES) return face_input_names(input.names, &source->names);
    const std::string& name = input.names[0];
    image& picture = source->owner.picture;
    std::string error = read_tool_picture(name, &picture);
    if (!error.empty()) return name + ": " + error + over_limit_hint(input);
    if (input.kind == INPUT_EQUIRECT) {
        source->placement = place_picture(&picture, name.c_str());
        // The placement must come first, as the default size is worked out from it. A size given
        // by the caller is taken as it is, without the largest_face bound.
        source->size =
            size ? size : placed_face_size_within(&source->placement, picture.width, picture.height, input.largest_face);
        return "";
    }
    int columns = 0, rows = 0, width = 0, height = 0;
    cube_layout_grid(input.layout, &columns, &rows);
    // Only a test, on face 0: the measured size is dropped, and cut_cube_face later works from the
    // layout again.
    if (!cube_face_size(input.layout, 0, picture.width, picture.height, &width, &height))
        return name + ": " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
               " is too small for " + std::to_string(columns) + "x" + std::to_string(rows) + " faces" +
               (input.layout == CUBE_EAC ? " with their padding" : "");
    return "";
}

std::string tool_source_face(const tool_source& source, int file, image* face) {
    const image& picture = source.owner.picture;
    switch (source.input->kind) {
    case INPUT_FACES: {
        // A face set reads its file anew on each call, and returns the reader's own reason rather
        // than the memory message below.
        std::string error = read_tool_picture(source.names[file], face);
        return error.empty() ? "" : source.names[file] + ": " + error;
    }
    case INPUT_CUBE:
        if (cut_cube_face(&picture, source.input->layout, file, face)) return "";
        break;
    case INPUT_EQUIRECT:
        if (cut_placed_face(&picture, &source.placement, file, source.size, face)) return "";
        break;
    }
    return "face " + std::to_string(file) + ": out of memory for the face";
}

std::string tool_source_face_rows(const tool_source& source, int file, int from, int to, uint8_t* out) {
    const image& picture = source.owner.picture;
    // A window of all the picture's rows, starting at row 0, so the band cutter has the whole
    // input at hand. The placement and size it uses are filled in for an equirectangular source
    // only.
    const picture_window whole = {picture.pixels, picture.width, picture.height, 0, picture.height};
    if (cut_placed_face_band(&whole, &source.placement, file, source.size, from, to, out)) return "";
    return "face " + std::to_string(file) + ": out of memory for the cut";
}

int faces_at_once(int threads, int64_t face_bytes) {
    int count = threads < 6 ? threads : 6;
    // With 8 threads and faces of 300 MiB, count starts at 6; 1800 MiB is over the 1024 MiB limit,
    // and 1024 / 300 leaves 3. A 2 GiB face divides to 0, which is raised to 1.
    if (face_bytes > 0 && count * face_bytes > FACES_AT_ONCE_BYTES)
        count = (int)(FACES_AT_ONCE_BYTES / face_bytes > 1 ? FACES_AT_ONCE_BYTES / face_bytes : 1);
    return count;
}
