# Kernel sources built once per instruction-set level (platform/kernel_target.h):
# vardis_kernel_levels(<target> <sources>...) adds them to <target> at every
# level the processor family has, each copy in its own namespace.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VARDIS_KERNEL_LEVELS 1 2 3 4)
else()
  set(VARDIS_KERNEL_LEVELS 1)
endif()

function(vardis_kernel_levels target)
  foreach(level ${VARDIS_KERNEL_LEVELS})
    set(objects ${target}_level${level})
    add_library(${objects} OBJECT ${ARGN})
    target_compile_definitions(${objects} PRIVATE VARDIS_KERNELS_LEVEL=${level})
    # The library's own options and include folders apply to its kernels too.
    target_compile_options(${objects} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
    target_include_directories(${objects} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_link_libraries(${objects} PRIVATE vardis_platform)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
endfunction()
