/*
 * Keeps the marks in one array split by `applied`: those before it are in effect, those from it up
 * to `count` can be redone. Undo and redo only move that boundary, while adding a mark cuts off
 * everything behind it. Stroke points and text characters sit in two shared arrays, in mark order,
 * and are found through each mark's `first` and `count`.
 */
#include "overlay/markup_model.h"

#include <string.h>

#include "base/heap.h"

namespace {

// Grows a store to hold `needed` items of `size` bytes; 0 when the memory is not there.
int store_fit(void** store, uint32_t* capacity, uint32_t needed, size_t size)
{
    if (needed <= *capacity) return 1;
    uint32_t grown = *capacity ? *capacity : 16;
    while (grown < needed) {
        // Stops before the doubling could wrap around. Normally 16 doubles until it fits: 100
        // items get room for 128.
        if (grown > UINT32_MAX / 2) return 0;
        grown *= 2;
    }
    void* bigger = *store ? heap_realloc(*store, (size_t)grown * size) : heap_alloc((size_t)grown * size);
    if (!bigger) return 0;
    *store = bigger;
    *capacity = grown;
    return 1;
}

} // namespace

void markup_clear(Markup* m)
{
    heap_free(m->marks);
    heap_free(m->points);
    heap_free(m->text);
    // Zeroed pointers and counts make the record ready for new marks.
    memset(m, 0, sizeof *m);
}

int markup_add(Markup* m, const Mark* mark, const MarkPoint* points, uint32_t point_count, const wchar_t* text,
               uint32_t text_length)
{
    // The undone marks go, and with them the runs they used: runs are stored in mark order.
    uint32_t points_used = 0, text_used = 0;
    // The stored totals still include undone runs, so the end is taken from the last mark in
    // effect. With strokes of 5 and 3 points kept and one of 10 undone, the new run starts at 8.
    for (uint32_t i = 0; i < m->applied; i++) {
        const Mark* kept = &m->marks[i];
        if (kept->kind == MARK_HIGHLIGHT) points_used = kept->first + kept->count;
        if (kept->kind == MARK_TEXT) text_used = kept->first + kept->count;
    }
    uint32_t run = mark->kind == MARK_HIGHLIGHT ? point_count : mark->kind == MARK_TEXT ? text_length : 0;
    // All room is made before any mark or count changes, so a failure keeps redo intact. The
    // stores may move here, so the arguments must not point into them.
    if (!store_fit((void**)&m->marks, &m->capacity, m->applied + 1, sizeof(Mark))) return 0;
    if (mark->kind == MARK_HIGHLIGHT &&
        (run > UINT32_MAX - points_used ||
         !store_fit((void**)&m->points, &m->point_capacity, points_used + run, sizeof(MarkPoint))))
        return 0;
    if (mark->kind == MARK_TEXT &&
        (run > UINT32_MAX - text_used || !store_fit((void**)&m->text, &m->text_capacity, text_used + run, sizeof(wchar_t))))
        return 0;
    Mark added = *mark;
    added.first = added.count = 0;
    added.number = 0;
    if (mark->kind == MARK_HIGHLIGHT) {
        if (run) memcpy(m->points + points_used, points, (size_t)run * sizeof(MarkPoint));
        added.first = points_used;
        added.count = run;
        points_used += run;
    } else if (mark->kind == MARK_TEXT) {
        if (run) memcpy(m->text + text_used, text, (size_t)run * sizeof(wchar_t));
        added.first = text_used;
        added.count = run;
        text_used += run;
    } else if (mark->kind == MARK_STEP) {
        // Runs before `applied` grows, so the new step does not count itself.
        added.number = markup_next_step(m);
    }
    m->marks[m->applied] = added;
    m->applied++;
    m->count = m->applied;
    m->point_count = points_used;
    m->text_count = text_used;
    return 1;
}

int markup_undo(Markup* m)
{
    if (m->applied == 0) return 0;
    m->applied--;
    return 1;
}

int markup_redo(Markup* m)
{
    if (m->applied >= m->count) return 0;
    m->applied++;
    return 1;
}

uint32_t markup_next_step(const Markup* m)
{
    uint32_t steps = 0;
    for (uint32_t i = 0; i < m->applied; i++) steps += m->marks[i].kind == MARK_STEP;
    return steps + 1;
}

// A press at 5000 stores 5001; a second at 6000 still cancels, while one at 6001 is too late and
// arms afresh.
int markup_escape_cancels(int has_marks, uint64_t now_ms, uint64_t* armed_at)
{
    if (!has_marks) {
        *armed_at = 0;
        return 1;
    }
    // now_ms + 1 keeps an armed press at clock 0 apart from "not armed".
    if (*armed_at && now_ms + 1 - *armed_at <= MARKUP_ESCAPE_WINDOW_MS) {
        *armed_at = 0;
        return 1;
    }
    *armed_at = now_ms + 1;
    return 0;
}
