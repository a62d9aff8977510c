# Warnings as errors for the library and the tools.
function(quillor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wsign-conversion -Wnon-virtual-dtor -Werror)
endfunction()

# Warnings as errors for tests, fuzz targets and benchmarks: the common set,
# without the conversion, shadowing and destructor checks above.
function(quillor_test_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
                                           -Werror)
endfunction()
