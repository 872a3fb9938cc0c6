# hls.js, which the program carries into the site's pages (src/engine/films/film_setup_gtk.h), as
# pinned by third_party/hls.js/package-lock.json. scripts/install-deps.sh installs it with
# `npm ci`; a tree without it gets it here the same way. Sets TAVREL_HLS_JS_DIR to its dist/.
set(tavrel_hls_js_project "${PROJECT_SOURCE_DIR}/third_party/hls.js")
set(TAVREL_HLS_JS_DIR "${tavrel_hls_js_project}/node_modules/hls.js/dist")
if(NOT EXISTS "${TAVREL_HLS_JS_DIR}/hls.min.js")
  find_program(TAVREL_NPM npm)
  if(NOT TAVREL_NPM)
    message(FATAL_ERROR "hls.js is missing (${TAVREL_HLS_JS_DIR}) and npm is not installed: run scripts/install-deps.sh")
  endif()
  message(STATUS "Installing hls.js with npm ci in ${tavrel_hls_js_project}")
  execute_process(COMMAND "${TAVREL_NPM}" ci --ignore-scripts --no-audit --no-fund WORKING_DIRECTORY "${tavrel_hls_js_project}"
                  RESULT_VARIABLE tavrel_npm_result)
  if(NOT tavrel_npm_result EQUAL 0 OR NOT EXISTS "${TAVREL_HLS_JS_DIR}/hls.min.js")
    message(FATAL_ERROR "npm ci could not install hls.js in ${tavrel_hls_js_project}")
  endif()
endif()
