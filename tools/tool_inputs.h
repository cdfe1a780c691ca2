// The inputs of the panorama tools (orvex-cube, orvex-tiles): an equirectangular picture, a packed
// cube picture or a face set, and the six faces made from it, each as the viewer would make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/cube_layout.h"
#include "image/placement.h"
#include "state/image.h"

enum input_kind { INPUT_EQUIRECT, INPUT_CUBE, INPUT_FACES };

struct tool_input {
    input_kind kind = INPUT_EQUIRECT;
    cube_layout layout = CUBE_6X1;  // with INPUT_CUBE
    bool faces_asked = false;       // --faces given
    bool field_given = false;       // --field, in viewer_state as the viewer's -f puts it
    int largest_face = MAX_PLACED_FACE;  // of the equirectangular cut: the viewer's, or more
    std::vector<std::string> names;
};

// A whole decimal number from low to high, or 0.
int tool_number(const char* text, int low, int high);
// The input kind from the options and the names: --cube, --faces (or six names), else an
// equirectangular picture. An empty text, else the error line.
std::string choose_tool_input(tool_input* input);

// A picture freed however its run ends, a failed allocation included.
struct tool_picture {
    image picture = {0, 0, nullptr};
    tool_picture() = default;
    tool_picture(const tool_picture&) = delete;
    tool_picture& operator=(const tool_picture&) = delete;
    ~tool_picture() { free_image(&picture); }
};

// Where the faces come from: the one picture (equirectangular or packed) or the face files.
struct tool_source {
    const tool_input* input = nullptr;
    tool_picture owner;              // the one input picture; empty for a face set
    int size = 0;                    // the equirectangular cut's face size
    panorama_placement placement{};  // and where its picture lies, as the viewer's -e places it
    std::vector<std::string> names;  // a face set's six files
};

// Reads path into picture (empty on entry): an empty text, else why it could not.
std::string read_tool_picture(const std::string& path, image* picture);
// Why the picture at path could not be read, as the readers or the system say it, else in general.
std::string tool_picture_failure(const std::string& path);
// After a failed read of the input: what to add when the picture was over the readers' limit and
// orvex-tiles would read it all the same; else empty.
std::string over_limit_hint(const tool_input& input);
// Opens the input into source; size is the equirectangular cut's face size, 0 for the rule of the
// viewer's -e. An empty text, else the error line.
std::string open_tool_source(const tool_input& input, int size, tool_source* source);
// Face file `file` of the source into face (empty on entry); an empty text, else the error line.
std::string tool_source_face(const tool_source& source, int file, image* face);
// Face rows from .. to - 1 of face file `file` of an equirectangular source into out, the bytes
// tool_source_face gives them; an empty text, else the error line.
std::string tool_source_face_rows(const tool_source& source, int file, int from, int to, uint8_t* out);

// Faces held in memory at once, besides the input, at most (at least one face, whatever its size).
const int64_t FACES_AT_ONCE_BYTES = (int64_t)1 << 30;
// How many faces are made at once: one a thread, at most six, and within FACES_AT_ONCE_BYTES when
// the faces' size is known (face_bytes > 0).
int faces_at_once(int threads, int64_t face_bytes);
