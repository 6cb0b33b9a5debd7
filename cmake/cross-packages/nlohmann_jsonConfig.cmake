# nlohmann-json is headers only. A cross build takes the host's copy
# of those headers alone, as for CLI11.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_json_include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
  file(MAKE_DIRECTORY ${_json_include})
  file(CREATE_LINK /usr/include/nlohmann ${_json_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_json_include})
endif()
set(nlohmann_json_FOUND TRUE)
