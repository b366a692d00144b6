# The Windows program, its test executables and the driver, cross-built with MinGW-w64.

# The C99 printf family of MinGW, so numbers format the same as in the native build.
target_compile_definitions(vistrel_core PUBLIC UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00
                           WINVER=0x0A00 __USE_MINGW_ANSI_STDIO=1)
# One static executable with no DLL of ours next to it.
set(VISTREL_STATIC_LINK -static -static-libgcc -static-libstdc++)
set(VISTREL_SYSTEM_LIBS user32 gdi32 comctl32 shell32 ole32 advapi32 windowscodecs uuid d3d11 dxgi dwmapi mfuuid)

# The icon is drawn by our own generator, built with the machine's native compiler.
find_program(VISTREL_HOST_CXX NAMES c++ g++ REQUIRED)
set(VISTREL_ICON ${CMAKE_BINARY_DIR}/vistrel.ico)
add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/icon_gen
    COMMAND ${VISTREL_HOST_CXX} -std=c++17 -O2 -o ${CMAKE_BINARY_DIR}/icon_gen ${CMAKE_SOURCE_DIR}/tools/icon_gen.cpp
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/icon_gen.cpp
    COMMENT "Building the icon generator")
add_custom_command(
    OUTPUT ${VISTREL_ICON}
    COMMAND ${CMAKE_BINARY_DIR}/icon_gen ${VISTREL_ICON}
    DEPENDS ${CMAKE_BINARY_DIR}/icon_gen
    COMMENT "Drawing the application icon")
set_source_files_properties(res/tests.rc PROPERTIES OBJECT_DEPENDS
    "${CMAKE_SOURCE_DIR}/res/vistrel.manifest;${CMAKE_SOURCE_DIR}/res/settings_dialog.rc;${CMAKE_SOURCE_DIR}/settings/settings_controls.h")
set_source_files_properties(res/vistrel.rc PROPERTIES
    OBJECT_DEPENDS "${VISTREL_ICON};${CMAKE_BINARY_DIR}/version.h;${CMAKE_SOURCE_DIR}/res/vistrel.manifest;${CMAKE_SOURCE_DIR}/res/settings_dialog.rc;${CMAKE_SOURCE_DIR}/settings/settings_controls.h")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${CMAKE_BINARY_DIR} -I${CMAKE_SOURCE_DIR}/res -I${CMAKE_SOURCE_DIR}")
enable_language(RC)

set(VISTREL_WIN_SOURCES
    app/host.cpp
    app/pin.cpp
    app/timed_snip.cpp
    app/snip_controller.cpp
    base/dpi.cpp
    base/handoff.cpp
    base/log.cpp
    base/shader_compiler.cpp
    capture/capture.cpp
    capture/display_colour.cpp
    hotkeys/hotkey.cpp
    lang/lang.cpp
    overlay/freeform_mask.cpp
    overlay/overlay.cpp
    overlay/renderer.cpp
    overlay/selection.cpp
    overlay/markup_stage.cpp
    overlay/markup_bar.cpp
    overlay/toolbar.cpp
    overlay/warm.cpp
    overlay/window_pick.cpp
    media/remux.cpp
    record/audio_capture.cpp
    record/encoder_probe.cpp
    record/hdr_video.cpp
    record/record.cpp
    record/record_bar.cpp
    record/record_platform.cpp
    record/video_source.cpp
    settings/settings.cpp
    settings/settings_dialog.cpp
    settings/tab_strip.cpp
    settings/theme.cpp
    snip/clipboard.cpp
    snip/markup_text.cpp
    snip/encode.cpp
    snip/save_job.cpp
)
set(VISTREL_PRODUCT_FLAGS ${VISTREL_WARNINGS} -fno-exceptions -fno-rtti -municode)

# The Windows shells as a library, so the Windows tests link the very same code.
add_library(vistrel_win STATIC ${VISTREL_WIN_SOURCES})
target_compile_options(vistrel_win PRIVATE ${VISTREL_PRODUCT_FLAGS})
target_link_libraries(vistrel_win PUBLIC vistrel_core ${VISTREL_SYSTEM_LIBS})

add_executable(vistrel WIN32 app/main.cpp res/vistrel.rc)
target_compile_options(vistrel PRIVATE ${VISTREL_PRODUCT_FLAGS})
# No link time in the header: the same sources give the same executable, so a release can be rebuilt.
target_link_options(vistrel PRIVATE -municode ${VISTREL_STATIC_LINK} -s -Wl,--gc-sections -Wl,--no-insert-timestamp)
target_link_libraries(vistrel PRIVATE vistrel_win)
foreach(t vistrel vistrel_win vistrel_core)
    target_compile_options(${t} PRIVATE -ffunction-sections -fdata-sections -O2)
endforeach()

# Acts on a running instance as the tray menu would (tests and the run script use it).
add_executable(vistrel-post tools/vistrel_post.cpp)
target_compile_options(vistrel-post PRIVATE ${VISTREL_WARNINGS} -municode)
target_link_options(vistrel-post PRIVATE -municode ${VISTREL_STATIC_LINK} -s)
target_link_libraries(vistrel-post PRIVATE vistrel_core user32 shell32)

# GoogleTest from Debian's source package, built with this toolchain.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GCC 12's win32 thread model has no std::mutex; GoogleTest gets a small stand-in.
target_compile_options(gtest PUBLIC -include ${CMAKE_SOURCE_DIR}/tests/support/win32_std_mutex.h)

add_executable(core_tests ${VISTREL_CORE_TESTS})
target_link_libraries(core_tests PRIVATE vistrel_core gtest gtest_main)
target_link_options(core_tests PRIVATE ${VISTREL_STATIC_LINK})

file(GLOB VISTREL_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win/*.cpp)
add_executable(win_tests ${VISTREL_WIN_TESTS} tests/support/test_pictures.cpp res/tests.rc)
target_link_libraries(win_tests PRIVATE vistrel_win gtest gtest_main)
target_link_options(win_tests PRIVATE ${VISTREL_STATIC_LINK})

file(GLOB VISTREL_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
add_executable(e2e_tests ${VISTREL_E2E_TESTS} res/tests.rc)
target_link_libraries(e2e_tests PRIVATE vistrel_core gtest gtest_main ${VISTREL_SYSTEM_LIBS} version)
target_link_options(e2e_tests PRIVATE ${VISTREL_STATIC_LINK})
add_dependencies(e2e_tests vistrel vistrel-post)

# Pictures of each settings page in light and (forced) dark mode, for looking at.
add_executable(settings_shots tools/settings_shots.cpp res/tests.rc)
target_compile_options(settings_shots PRIVATE ${VISTREL_WARNINGS} -municode)
target_link_libraries(settings_shots PRIVATE vistrel_win)
target_link_options(settings_shots PRIVATE -municode ${VISTREL_STATIC_LINK})

# One-off measurements on the device and the fakes this machine offers (not tests); each prints
# its figures when run under Wine.
foreach(name hdr_video_timing record_pacing_timing audio_capture_timing settings_open_timing png_encode_timing
             markup_drag_timing)
    add_executable(${name} bench/${name}.cpp)
    target_compile_options(${name} PRIVATE ${VISTREL_WARNINGS} -O2)
    target_link_libraries(${name} PRIVATE vistrel_win)
    target_link_options(${name} PRIVATE ${VISTREL_STATIC_LINK})
endforeach()
# The settings dialog needs its template and the manifest of the program.
target_sources(settings_open_timing PRIVATE res/tests.rc)
target_link_libraries(settings_open_timing PRIVATE psapi)
target_sources(png_encode_timing PRIVATE tests/support/test_pictures.cpp)
target_sources(markup_drag_timing PRIVATE tests/support/test_pictures.cpp)
