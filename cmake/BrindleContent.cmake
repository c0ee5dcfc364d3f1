# The product's content: readable sources in resources/, packed during the build. One chain of
# build steps turns them into the compiled-in arrays, so a dictionary is never retrained without
# the trees being packed again with it:
#
#   brindle-pack-export   resources/ -> training samples (pack/dictionary-content)
#   brindle-zdict         training samples -> codec/EmbeddedDictionaries.cpp
#   brindle-pack          resources/ + the codec with those dictionaries -> frontend/EmbeddedResources.cpp
set(BRINDLE_RESOURCES_DIR "${PROJECT_SOURCE_DIR}/resources")
set(BRINDLE_PACK_DIR "${PROJECT_BINARY_DIR}/pack")
set(BRINDLE_DICTIONARY_CONTENT "${BRINDLE_PACK_DIR}/dictionary-content")
file(GLOB_RECURSE BRINDLE_RESOURCE_FILES CONFIGURE_DEPENDS "${BRINDLE_RESOURCES_DIR}/*")
