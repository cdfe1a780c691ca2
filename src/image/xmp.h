// The Photo Sphere fields of an XMP packet: the properties of the namespace
// http://ns.google.com/photos/1.0/panorama/ that place a picture on the sphere and give its start view,
// read by a small bounded XML reader of our own (both builds, no library).
#pragma once

#include <cstddef>

enum photo_sphere_field {
    FULL_PANO_WIDTH,
    FULL_PANO_HEIGHT,
    CROPPED_WIDTH,
    CROPPED_HEIGHT,
    CROPPED_LEFT,
    CROPPED_TOP,
    POSE_HEADING,
    POSE_PITCH,
    POSE_ROLL,
    INITIAL_HEADING,
    INITIAL_PITCH,
    INITIAL_FOV,
    PHOTO_SPHERE_FIELD_COUNT
};

// Each field's value and whether the packet gave it (a finite number; the first occurrence counts).
struct photo_sphere_fields {
    double value[PHOTO_SPHERE_FIELD_COUNT];
    bool present[PHOTO_SPHERE_FIELD_COUNT];
};

// The field's local name in the namespace, e.g. "FullPanoWidthPixels".
const char* photo_sphere_field_name(int field);

// Fills fields from the size bytes of an XMP packet (not terminated). Properties are read both as
// attributes (of rdf:Description or any element) and as child elements with a text value; the prefix
// is whatever the packet binds to the namespace's URI. True when any field was found; anything the
// reader cannot follow (broken markup, nesting deeper than it keeps) ends the reading with what was
// found up to there.
bool read_photo_sphere_fields(const char* data, size_t size, photo_sphere_fields* fields);
