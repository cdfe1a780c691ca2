// Where an equirectangular picture lies on the sphere, and the view it asks to be opened at: from its
// Photo Sphere metadata, from a field given in degrees, or from its shape alone.
//
// Longitude 0 is ahead in the start view and grows to the right; latitude 90 is the zenith. Picture
// pixels are equal steps of longitude across and of latitude down.
#pragma once

#include "image/xmp.h"

struct panorama_placement {
    double centre_longitude;  // degrees, of the picture's middle column
    double top_latitude;      // degrees, of its top edge
    double width_degrees;     // across, 0 < width <= 360; at 360 it wraps from its right edge to its left
    double height_degrees;    // down, 0 < height <= 180
    double pose_pitch;        // degrees the picture's centre was taken above the horizon
    double pose_roll;         // degrees its horizon runs counter-clockwise
    double full_width;        // pixels the whole equator would have at the picture's resolution
    // The start view the picture asks for, in the viewer's terms.
    double yaw;    // degrees, 0 ahead
    double pitch;  // degrees, growing downwards
    double zoom;   // 0 when the picture names none
};

// A picture that covers the whole sphere, its middle ahead: the cut as it always was.
panorama_placement full_sphere_placement(int width, int height);
// Without metadata: equal angles per pixel across and down. A picture at least twice as wide as high
// covers 360 degrees across, centred on the horizon; a narrower one 180 degrees down, centred ahead.
panorama_placement shape_placement(int width, int height);
// A field of width x height degrees, centred ahead and on the horizon.
panorama_placement field_placement(int width, int height, double width_degrees, double height_degrees);
// From the Photo Sphere fields, with the corrections of incomplete or contradicting ones: sizes
// scaled when the picture was resized, missing full sizes made 2:1, a missing left or top centred, a
// crop past the right edge wrapped round, one past the top or bottom moved inside. Never fails.
panorama_placement metadata_placement(int width, int height, const photo_sphere_fields* fields);
// The smallest field across or down that a placement keeps: a picture's columns per radian stay
// within what float arithmetic holds.
const double MIN_FIELD_DEGREES = 1e-4;

// "HxV" in degrees, 0 < H <= 360 and 0 < V <= 180, nothing else in the text. False for anything else.
bool parse_field(const char* text, double* width_degrees, double* height_degrees);

// The face size of the cut: the full equator's width / pi, rounded down to a multiple of 8 and at least
// 8, so that no detail of the equator is lost; bounded by MAX_PLACED_FACE and by twice the picture's
// longer side, so that metadata cannot make a small picture into huge faces.
const int MAX_PLACED_FACE = 8192;
int placed_face_size(const panorama_placement* placement, int width, int height);
// The same rule bounded by largest in place of MAX_PLACED_FACE (the tools' larger faces).
int placed_face_size_within(const panorama_placement* placement, int width, int height, int largest);
