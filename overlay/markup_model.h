// The marks of the mark-up stage as a list of small records, with undo and redo: every mark is
// one step. Free of any window or device, so the stage's rules are tested natively. Nothing here
// holds pixels: a mark is its geometry, its colour and width choices, and for freehand strokes
// and texts a run in the list's shared point and character stores.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum MarkKind { MARK_ARROW, MARK_RECT, MARK_HIGHLIGHT, MARK_TEXT, MARK_STEP, MARK_PIXELATE };
enum { MARK_COLOURS = 5, MARK_WIDTHS = 3 };

struct MarkPoint {
    int32_t x, y;  // in the snip's pixels
};

struct Mark {
    MarkKind kind;
    uint8_t colour;  // 0..MARK_COLOURS - 1: red, yellow, green, blue, black
    uint8_t width;   // 0..MARK_WIDTHS - 1
    MarkPoint a, b;  // arrow tail and head; rectangle and pixelated area corners; text and step place (a)
    uint32_t first, count;  // highlighter: its points; text: its characters
    uint32_t number;        // numbered step: 1, 2, 3 ...
};

struct Markup {
    Mark* marks;  // process heap
    uint32_t count;    // marks recorded, undone ones at the end included
    uint32_t applied;  // marks in effect: the first `applied` of them
    uint32_t capacity;
    MarkPoint* points;  // highlighter strokes, each a run
    uint32_t point_count, point_capacity;
    wchar_t* text;      // texts, each a run
    uint32_t text_count, text_capacity;
};

void markup_clear(Markup* m);  // frees everything; the record is empty afterwards

// Adds a mark after the ones in effect; the undone ones are dropped (a new mark ends redo, as
// editors do). Highlighter points and text characters are copied from `points` / `text` (the
// mark's `first` and `count` are set here). A step's number is one above the steps in effect.
// 0 when the memory is not there (the list is unchanged).
int markup_add(Markup* m, const Mark* mark, const MarkPoint* points, uint32_t point_count, const wchar_t* text,
               uint32_t text_length);
int markup_undo(Markup* m);  // 1 when a mark was taken back
int markup_redo(Markup* m);  // 1 when one was put back
uint32_t markup_next_step(const Markup* m);

// Escape in the stage: with no mark in effect it cancels at once; with marks, the first press only
// arms, and a second one within a second cancels, so a stray key does not lose the work. `now_ms`
// is any steady millisecond clock; *armed_at holds the state between presses (0: not armed).
int markup_escape_cancels(int has_marks, uint64_t now_ms, uint64_t* armed_at);
enum { MARKUP_ESCAPE_WINDOW_MS = 1000 };
