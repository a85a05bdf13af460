set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow=local -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor
  -Werror
  # Designated initializers leave members out on purpose.
  -Wno-missing-field-initializers
  # g++ 12 reports these falsely inside std::string, std::optional and std::expected.
  -Wno-restrict -Wno-maybe-uninitialized)

set(VANTORELL_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them")
if(VANTORELL_SANITIZE)
  # -Wtsan objects to the fences inside Asio.
  add_compile_options(-fsanitize=${VANTORELL_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -Wno-tsan)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${VANTORELL_SANITIZE})
endif()

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

find_program(MOLD mold)
if(MOLD)
  add_link_options(-fuse-ld=mold)
endif()
add_link_options(LINKER:--as-needed)
