# The interface page: ui/build.mjs bundles ui/src into app.js with esbuild, joins ui/style into
# style.css and copies index.html, boot.js and Lucide's licence into ui-dist in the build
# folder; embed_assets then turns that folder into the asset table. esbuild and lucide-static
# come from ui/node_modules, which scripts/setup fills from ui/package-lock.json (npm ci);
# nothing is downloaded at build time.
find_program(TOVREL_NODE node REQUIRED)
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/esbuild/package.json
   OR NOT EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/lucide-static/package.json)
  message(FATAL_ERROR "The interface's build tools are missing: run scripts/setup (npm ci in ui/)")
endif()

set(TOVREL_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE TOVREL_UI_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/*.js ${CMAKE_SOURCE_DIR}/ui/style/*.css)
list(APPEND TOVREL_UI_SOURCES ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/boot.js
  ${CMAKE_SOURCE_DIR}/ui/build.mjs ${CMAKE_SOURCE_DIR}/ui/package-lock.json)
set(TOVREL_UI_FILES ${TOVREL_UI_DIST}/index.html ${TOVREL_UI_DIST}/boot.js ${TOVREL_UI_DIST}/style.css
  ${TOVREL_UI_DIST}/app.js ${TOVREL_UI_DIST}/LICENSE-lucide.txt)
# The maker's support address of the problem report; a change rebuilds the bundle.
set(TOVREL_SUPPORT_ADDRESS "" CACHE STRING "E-mail address the problem report is addressed to (empty: none)")
configure_file(${CMAKE_SOURCE_DIR}/ui/support.txt.in ${CMAKE_BINARY_DIR}/generated/support_address.txt)
add_custom_command(OUTPUT ${TOVREL_UI_FILES}
  COMMAND ${CMAKE_COMMAND} -E env TOVREL_SUPPORT_ADDRESS=${TOVREL_SUPPORT_ADDRESS} ${TOVREL_NODE} ${CMAKE_SOURCE_DIR}/ui/build.mjs ${TOVREL_UI_DIST}
  COMMAND ${CMAKE_COMMAND} -E touch ${TOVREL_UI_FILES}
  DEPENDS ${TOVREL_UI_SOURCES} ${CMAKE_BINARY_DIR}/generated/support_address.txt
  COMMENT "Bundling the interface"
  VERBATIM)

set(TOVREL_UI_ASSETS ${CMAKE_BINARY_DIR}/generated/ui_assets.cc)
add_custom_command(OUTPUT ${TOVREL_UI_ASSETS}
  COMMAND embed_assets ${TOVREL_UI_DIST} ${TOVREL_UI_ASSETS}
  DEPENDS embed_assets ${TOVREL_UI_FILES}
  COMMENT "Embedding the interface files"
  VERBATIM)
