# Benchmarks of the hot kernels (scripts/bench.sh). Native only, optimised and never under the
# sanitizers: the kernels are compiled again here, with the product's flags, instead of linking
# vistrel_core, which carries the sanitizers whenever VISTREL_SANITIZE is on.

option(VISTREL_BENCH "Build the Google Benchmark programs in bench/" OFF)

if(VISTREL_BENCH AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
    find_package(benchmark REQUIRED)

    add_library(vistrel_bench_kernels STATIC
        base/heap.cpp
        base/log_line.cpp
        base/text.cpp
        capture/display_colour_units.cpp
        capture/half.cpp
        capture/hdr.cpp
        capture/pq.cpp
        capture/snip_image.cpp
        media/file_io.cpp
        media/mp4_tag.cpp
        media/wav_sidecar.cpp
        overlay/freeform_raster.cpp
        overlay/geometry.cpp
        record/audio_convert.cpp
        record/p010.cpp
        record/record_clock.cpp
        record/video_plan.cpp
        snip/crop.cpp
        snip/deflate.cpp
        snip/png_checksum.cpp
        snip/hdr_png.cpp
        snip/markup_raster.cpp
        snip/png_writer.cpp
        snip/redact.cpp
        snip/straight_alpha.cpp
        tests/support/freeform_reference.cpp
        tests/support/log_capture.cpp
        tests/support/markup_sketch.cpp
        tests/support/test_pictures.cpp
    )
    target_include_directories(vistrel_bench_kernels PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(vistrel_bench_kernels PRIVATE ${VISTREL_WARNINGS} -fno-exceptions -fno-rtti -O2)

    # One program per kernel; scripts/bench.sh runs every *_bench it finds in the build tree.
    foreach(name tone_map freeform markup_raster media p010 record_rows video_pack audio_convert png)
        add_executable(${name}_bench bench/${name}_bench.cpp)
        target_compile_options(${name}_bench PRIVATE ${VISTREL_WARNINGS} -O2)
        target_link_libraries(${name}_bench PRIVATE vistrel_bench_kernels benchmark::benchmark)
    endforeach()
endif()
