// The static constructors of the wasm (the kit's, the module's, the C
// library's), run once, before the first call that needs them: each of
// se_web.h's functions that can be the page's first calls it. The wasm is
// linked with no start function, so that it exports se_web.h's functions
// and its memory alone (se_sdk/platform_web.cpp).
#pragma once

void SeWebStart();
