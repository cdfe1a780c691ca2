# The 32-bit Windows program, orvex.exe: the program library against the system's <windows.h>,
# USER32 and GDI32, with the key table and the icon compiled in as resources. Configure with
# cmake/mingw-i686.cmake as the toolchain and ORVEX_RESOURCE_DIR naming the folder into which
# tools/orvex-rc (built and run on the build machine) has written orvex.rc and orvex_icon.ico;
# `make windows` does all of it.
enable_language(RC)

set(ORVEX_RESOURCE_DIR "" CACHE PATH "Folder holding orvex.rc and orvex_icon.ico written by orvex-rc")
if(NOT EXISTS "${ORVEX_RESOURCE_DIR}/orvex.rc" OR NOT EXISTS "${ORVEX_RESOURCE_DIR}/orvex_icon.ico")
  message(FATAL_ERROR "ORVEX_RESOURCE_DIR must name the folder where orvex-rc wrote orvex.rc and "
                      "orvex_icon.ico (make windows does this)")
endif()
set(orvex_rc "${ORVEX_RESOURCE_DIR}/orvex.rc")

# windres finds the icon file named in the script through the include path.
set_source_files_properties(${orvex_rc} PROPERTIES
  INCLUDE_DIRECTORIES "${ORVEX_RESOURCE_DIR}"
  OBJECT_DEPENDS "${ORVEX_RESOURCE_DIR}/orvex_icon.ico")

# A GUI program (-mwindows): the C runtime's start-up code calls WinMain, which lives in the program
# library; the linker is told to take it from there, since the runtime's reference to it comes after
# the library on the link line. Linked statically, so the program needs no mingw DLL.
add_executable(orvex WIN32 ${orvex_rc})
target_link_libraries(orvex PRIVATE orvex_program user32 gdi32)
target_link_options(orvex PRIVATE "LINKER:--undefined=_WinMain@16" -static -static-libgcc -static-libstdc++)

# The reader check of the wine tests (tests/wine/read_check.cpp): the program's JPEG and PNG readers
# on files, as a console program, so that they can be held against the Linux build's.
add_executable(read-check ${PROJECT_SOURCE_DIR}/tests/wine/read_check.cpp)
target_link_libraries(read-check PRIVATE orvex_program user32 gdi32)
target_link_options(read-check PRIVATE -static -static-libgcc -static-libstdc++)

# The span check of the wine tests (tests/wine/span_check.cpp): the vector span renderers of this
# 32-bit build against its plain ones.
add_executable(span-check ${PROJECT_SOURCE_DIR}/tests/wine/span_check.cpp)
target_include_directories(span-check PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(span-check PRIVATE orvex_program user32 gdi32)
target_link_options(span-check PRIVATE -static -static-libgcc -static-libstdc++)

# The view check of the wine tests (tests/wine/view_check.cpp): this build's 16.16 view set-up, held
# against the Linux build's.
add_executable(view-check ${PROJECT_SOURCE_DIR}/tests/wine/view_check.cpp)
target_link_libraries(view-check PRIVATE orvex_program user32 gdi32)
target_link_options(view-check PRIVATE -static -static-libgcc -static-libstdc++)

# The Windows zip, build-win/orvex-VERSION-win32.zip (`make windows-zip`): one folder holding the
# viewer, the four tools (stripped: the build tree keeps the debugging copies), and the README, the
# pages it links to (in doc/, as in the tree) and the licence as text files with Windows line ends.
set(orvex_zip_name orvex-${PROJECT_VERSION}-win32)
set(orvex_zip_root ${PROJECT_BINARY_DIR}/zip)
set(orvex_zip ${PROJECT_BINARY_DIR}/${orvex_zip_name}.zip)
file(GLOB orvex_zip_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
set(orvex_zip_page_commands "")
foreach(page ${orvex_zip_pages})
  get_filename_component(page_name ${page} NAME)
  list(APPEND orvex_zip_page_commands COMMAND ${CMAKE_COMMAND} -DIN=${page}
       -DOUT=${orvex_zip_root}/${orvex_zip_name}/doc/${page_name} -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
endforeach()
add_custom_command(OUTPUT ${orvex_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${orvex_zip_root} ${orvex_zip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${orvex_zip_root}/${orvex_zip_name}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvex> $<TARGET_FILE:orvex-cube> $<TARGET_FILE:orvex-snap>
          $<TARGET_FILE:orvex-sample> $<TARGET_FILE:orvex-tiles> ${orvex_zip_root}/${orvex_zip_name}
  COMMAND ${CMAKE_STRIP} ${orvex_zip_root}/${orvex_zip_name}/orvex.exe ${orvex_zip_root}/${orvex_zip_name}/orvex-cube.exe
          ${orvex_zip_root}/${orvex_zip_name}/orvex-snap.exe ${orvex_zip_root}/${orvex_zip_name}/orvex-sample.exe
          ${orvex_zip_root}/${orvex_zip_name}/orvex-tiles.exe
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${orvex_zip_root}/${orvex_zip_name}/README.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${orvex_zip_root}/${orvex_zip_name}/LICENSE.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  ${orvex_zip_page_commands}
  COMMAND ${CMAKE_COMMAND} -E chdir ${orvex_zip_root} ${CMAKE_COMMAND} -E tar cf ${orvex_zip} --format=zip
          ${orvex_zip_name}
  DEPENDS orvex orvex-cube orvex-snap orvex-sample orvex-tiles ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${orvex_zip_pages}
          ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
  COMMENT "Windows zip ${orvex_zip_name}.zip")
add_custom_target(windows-zip DEPENDS ${orvex_zip})
