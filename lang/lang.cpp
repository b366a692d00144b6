#include "lang/lang.h"

#include "lang/strings.h"

// Language files are not read yet: every load returns to the built-in English texts.
void lang_load(const wchar_t* setting)
{
    (void)setting;
    lang_overrides_clear();
}
