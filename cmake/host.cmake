# Native build: the portable core under the sanitizers, and the Wine test runs when a
# Windows build tree is given (so one CTest run reports every test).

option(VISTREL_SANITIZE "Build the core and its tests with AddressSanitizer and UBSan" OFF)
set(VISTREL_WIN_BUILD_DIR "" CACHE PATH "Windows build tree whose tests run under Wine")

if(VISTREL_SANITIZE)
    set(VISTREL_SANITIZERS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_compile_options(vistrel_core PRIVATE ${VISTREL_SANITIZERS})
    target_link_options(vistrel_core PUBLIC ${VISTREL_SANITIZERS})
endif()

find_package(GTest REQUIRED)

# Every GoogleTest run goes through gtest-run.sh: it fails when the program passes without having
# run a test its filter names (GoogleTest itself exits 0 when a filter selects nothing).
set(GTEST_RUN ${CMAKE_SOURCE_DIR}/scripts/gtest-run.sh)
function(vistrel_gtest name)
    add_test(NAME ${name} COMMAND ${GTEST_RUN} ${ARGN})
endfunction()

# Native only: the corpus replays and the checks by real media tools (ffmpeg, ffprobe, sox) on our
# MP4 tagging, WAV sidecars and P010 maths.
add_executable(core_tests ${VISTREL_CORE_TESTS} tests/core/lang_corpus_test.cpp tests/fuzz/lang_fuzz_one.cpp
               tests/core/lang_shipped_test.cpp
               tests/core/mp4_corpus_test.cpp tests/fuzz/mp4_fuzz_one.cpp tests/core/media_tools_test.cpp
               tests/core/p010_zscale_test.cpp tests/core/png_writer_test.cpp tests/core/hdr_png_test.cpp
               tests/core/markup_reference_test.cpp
               tests/support/png_decode.cpp
               tests/core/clapperboard_check_test.cpp
               tests/support/test_pictures.cpp tests/core/png_corpus_test.cpp tests/fuzz/png_fuzz_one.cpp)
target_compile_definitions(core_tests PRIVATE VISTREL_LANG_CORPUS="${CMAKE_SOURCE_DIR}/tests/fixtures/lang_corpus"
                           VISTREL_LANGS_DIR="${CMAKE_SOURCE_DIR}/langs"
                           VISTREL_MP4_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/mp4"
                           VISTREL_MP4_CORPUS="${CMAKE_SOURCE_DIR}/tests/fixtures/mp4_corpus"
                           VISTREL_PNG_CORPUS="${CMAKE_SOURCE_DIR}/tests/fixtures/png_corpus"
                           VISTREL_MARKUP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures/markup")
target_compile_options(core_tests PRIVATE ${VISTREL_WARNINGS} ${VISTREL_SANITIZERS})
# zlib is the independent inflater the PNG writer's tests check against; the product never links it.
find_package(ZLIB REQUIRED)
target_link_libraries(core_tests PRIVATE vistrel_core GTest::gtest GTest::gtest_main ZLIB::ZLIB)
vistrel_gtest(core.native $<TARGET_FILE:core_tests>)
# The guard itself, each case with the complaint it must make.
vistrel_gtest(gtest_run.filter_selects_nothing $<TARGET_FILE:core_tests> --gtest_filter=NoSuchSuite.NoSuchTest)
vistrel_gtest(gtest_run.one_pattern_selects_nothing $<TARGET_FILE:core_tests> "--gtest_filter=Text*:NoSuchSuite.*")
set_tests_properties(gtest_run.filter_selects_nothing PROPERTIES PASS_REGULAR_EXPRESSION "gtest-run: no test passed")
set_tests_properties(gtest_run.one_pattern_selects_nothing PROPERTIES
                     PASS_REGULAR_EXPRESSION "gtest-run: the filter pattern 'NoSuchSuite[.][*]' selected no test")

# Our PNG files read by outside tools (pngcheck, ImageMagick).
add_executable(png_pictures tools/png_pictures.cpp tests/support/test_pictures.cpp)
target_compile_options(png_pictures PRIVATE ${VISTREL_WARNINGS} ${VISTREL_SANITIZERS})
target_link_libraries(png_pictures PRIVATE vistrel_core)
add_test(NAME png.outside_tools COMMAND ${CMAKE_SOURCE_DIR}/scripts/png-check.sh $<TARGET_FILE:png_pictures>)

# scripts/fuzz.sh: the language-file parser, the MP4 colour tagging and the PNG writer under
# libFuzzer (needs clang).
option(VISTREL_FUZZ "Build the libFuzzer targets (configure with clang++)" OFF)
if(VISTREL_FUZZ)
    # float-cast-overflow: a NaN or huge value cast to an integer is a finding, not a lucky 0.
    set(VISTREL_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-omit-frame-pointer)
    target_compile_options(vistrel_core PRIVATE -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow)
    add_executable(lang_fuzz tests/fuzz/lang_parse_fuzz.cpp tests/fuzz/lang_fuzz_one.cpp)
    target_compile_options(lang_fuzz PRIVATE ${VISTREL_FUZZ_FLAGS})
    target_link_options(lang_fuzz PRIVATE ${VISTREL_FUZZ_FLAGS})
    target_link_libraries(lang_fuzz PRIVATE vistrel_core)
    add_executable(mp4_fuzz tests/fuzz/mp4_tag_fuzz.cpp tests/fuzz/mp4_fuzz_one.cpp tests/support/log_capture.cpp)
    target_compile_options(mp4_fuzz PRIVATE ${VISTREL_FUZZ_FLAGS})
    target_link_options(mp4_fuzz PRIVATE ${VISTREL_FUZZ_FLAGS})
    target_link_libraries(mp4_fuzz PRIVATE vistrel_core)
    find_package(ZLIB REQUIRED)
    add_executable(png_fuzz tests/fuzz/png_write_fuzz.cpp tests/fuzz/png_fuzz_one.cpp tests/support/png_decode.cpp
                   tests/support/test_pictures.cpp)
    target_compile_options(png_fuzz PRIVATE ${VISTREL_FUZZ_FLAGS})
    target_link_options(png_fuzz PRIVATE ${VISTREL_FUZZ_FLAGS})
    target_link_libraries(png_fuzz PRIVATE vistrel_core ZLIB::ZLIB)
    # Remakes the PNG target's seeds: png_seeds tests/fixtures/png_corpus
    add_executable(png_seeds tests/fuzz/png_seeds.cpp tests/fuzz/png_fuzz_one.cpp tests/support/png_decode.cpp
                   tests/support/test_pictures.cpp)
    target_compile_options(png_seeds PRIVATE -fsanitize=address,undefined)
    target_link_options(png_seeds PRIVATE -fsanitize=address,undefined)
    target_link_libraries(png_seeds PRIVATE vistrel_core ZLIB::ZLIB)
endif()

if(VISTREL_WIN_BUILD_DIR)
    set(WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-env.sh)
    set(WINE_STATE ${CMAKE_BINARY_DIR}/wine)
    add_test(NAME wine.setup COMMAND ${WINE_RUN} up ${WINE_STATE})
    add_test(NAME wine.teardown COMMAND ${WINE_RUN} down ${WINE_STATE})
    set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine)
    set_tests_properties(wine.teardown PROPERTIES FIXTURES_CLEANUP wine)
    foreach(suite core_tests win_tests e2e_tests)
        # The translations' fit needs fonts this prefix must not have: wine.lang_fit runs it.
        set(filter "")
        if(suite STREQUAL win_tests)
            set(filter --gtest_filter=-LangFit.*)
        endif()
        vistrel_gtest(wine.${suite} ${WINE_RUN} run ${WINE_STATE} ${VISTREL_WIN_BUILD_DIR}/${suite}.exe ${filter})
        set_tests_properties(wine.${suite} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 600)
    endforeach()
    # Every shipped translation against its controls and the tray menu, with real fonts, in a
    # prefix of its own.
    vistrel_gtest(wine.lang_fit ${CMAKE_SOURCE_DIR}/scripts/lang-fit.sh ${CMAKE_BINARY_DIR}/wine-lang-fit
                  ${VISTREL_WIN_BUILD_DIR}/win_tests.exe --gtest_filter=LangFit.*)
    set_tests_properties(wine.lang_fit PROPERTIES RESOURCE_LOCK wine TIMEOUT 600)
    # Wine's real sound devices, behind a PulseAudio null sink that the script starts and plays a
    # tone into.
    vistrel_gtest(wine.win_tests.sound ${CMAKE_SOURCE_DIR}/scripts/sound-test.sh ${WINE_STATE}
                  ${VISTREL_WIN_BUILD_DIR}/win_tests.exe --gtest_filter=AudioEndpoint.*:RecordingRealSound.*)
    set_tests_properties(wine.win_tests.sound PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 120)
    # Recordings through a slow fake encoder, muxed and measured natively by ffmpeg and ffprobe.
    vistrel_gtest(wine.clapperboard ${CMAKE_SOURCE_DIR}/scripts/clapperboard.sh ${WINE_STATE}
                  ${VISTREL_WIN_BUILD_DIR}/win_tests.exe $<TARGET_FILE:core_tests>)
    set_tests_properties(wine.clapperboard PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 300)
    # Wine takes the user's language from the locale of the process that starts it.
    vistrel_gtest(wine.win_tests.german ${WINE_RUN} run ${WINE_STATE} ${VISTREL_WIN_BUILD_DIR}/win_tests.exe
                  --gtest_filter=LangFiles.AutomaticLanguageFollowsTheUser)
    set_tests_properties(wine.win_tests.german PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 120
                         ENVIRONMENT "LC_ALL=de_DE.UTF-8;VISTREL_TEST_GERMAN=1")
    # The release zip as a user meets it, in a fresh prefix of its own, French and Japanese.
    add_test(NAME release.user COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/release_check.py
             ${VISTREL_WIN_BUILD_DIR}/vistrel-post.exe ${CMAKE_BINARY_DIR}/release-wine)
    set_tests_properties(release.user PROPERTIES RESOURCE_LOCK wine TIMEOUT 600)
endif()

include(cmake/bench.cmake)
