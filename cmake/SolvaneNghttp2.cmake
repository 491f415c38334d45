# nghttp2 as the target nghttp2::nghttp2: through pkg-config where there is one (Debian), else from its header and
# library on the search path (vcpkg on Windows).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(NGHTTP2 QUIET IMPORTED_TARGET libnghttp2)
endif()
if(TARGET PkgConfig::NGHTTP2)
    add_library(nghttp2::nghttp2 ALIAS PkgConfig::NGHTTP2)
else()
    find_path(NGHTTP2_INCLUDE_DIR nghttp2/nghttp2.h REQUIRED)
    find_library(NGHTTP2_LIBRARY NAMES nghttp2 REQUIRED)
    add_library(nghttp2::nghttp2 UNKNOWN IMPORTED)
    set_target_properties(nghttp2::nghttp2 PROPERTIES
        IMPORTED_LOCATION ${NGHTTP2_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${NGHTTP2_INCLUDE_DIR})
endif()
