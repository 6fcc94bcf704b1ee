# The standard npm clients, which scripts/install-node-clients.sh installs outside the tree for the
# tests that check the MCP server and the phone link's WebSocket server against them; handed to
# every test as KOVR0_MCP_SDK_DIR, KOVR0_WS_CLIENT_DIR and KOVR0_PLAYWRIGHT_DIR.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(KOVR0_NODE_CLIENTS_DIR "$ENV{XDG_CACHE_HOME}/kovr0")
else()
    set(KOVR0_NODE_CLIENTS_DIR "$ENV{HOME}/.cache/kovr0")
endif()

# kovr0_add_test(<name> <sources...> [LABELS ...])
# One executable per test file, linked to the library and the test support library.
function(kovr0_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;LIBS" ${ARGN})
    add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE kovr0 kovr0_testsupport Qt6::Test ${ARG_LIBS})
    kovr0_reuse_precompiled_headers(${name} kovr0_testsupport)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(env "KOVR0_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    list(APPEND env "KOVR0_MCP_SDK_DIR=${KOVR0_NODE_CLIENTS_DIR}/mcp-sdk")
    list(APPEND env "KOVR0_WS_CLIENT_DIR=${KOVR0_NODE_CLIENTS_DIR}/ws-client")
    list(APPEND env "KOVR0_PLAYWRIGHT_DIR=${KOVR0_NODE_CLIENTS_DIR}/playwright")
    if(TARGET ediabas_standin)
        list(APPEND env "KOVR0_STANDIN_DIR=$<TARGET_FILE_DIR:ediabas_standin>")
        add_dependencies(${name} ediabas_standin)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()

# kovr0_add_bench(<name> <sources...>): a plain executable that prints figures; never run by ctest.
function(kovr0_add_bench name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE kovr0)
    kovr0_reuse_precompiled_headers(${name} kovr0)
endfunction()

# kovr0_add_source_tree(<dir>): every direct child folder of src/ joins the library. A folder
# with its own CMakeLists.txt is added with add_subdirectory; any other folder has its .cpp, .h,
# .ui and .qrc files globbed in from every depth (so src/inpaengine/src/... joins too), and new
# files need no shared edit.
function(kovr0_add_source_tree dir)
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
    list(SORT children)
    foreach(folder ${children})
        if(NOT IS_DIRECTORY "${folder}")
            continue()
        endif()
        if(EXISTS "${folder}/CMakeLists.txt")
            add_subdirectory("${folder}")
        else()
            kovr0_glob_folder_sources("${folder}")
        endif()
    endforeach()
endfunction()

function(kovr0_glob_folder_sources folder)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS
        "${folder}/*.cpp" "${folder}/*.h" "${folder}/*.ui" "${folder}/*.qrc")
    list(FILTER files EXCLUDE REGEX "/main\\.cpp$")
    if(files)
        target_sources(kovr0 PRIVATE ${files})
    endif()
endfunction()

# kovr0_check_all_sources_built(<dir> [HINT <text>]): fails the configure step when a .cpp under
# <dir> belongs to none of the targets defined in <dir> and its sub-folders, so a file in an
# unexpected place is never skipped silently. Call it at the end of the folder's CMakeLists.txt.
function(kovr0_check_all_sources_built dir)
    cmake_parse_arguments(ARG "" "HINT" "" ${ARGN})
    file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp")
    kovr0_targets_below("${dir}" targets)
    set(taken "")
    foreach(target ${targets})
        get_target_property(srcs ${target} SOURCES)
        if(NOT srcs)
            continue()
        endif()
        get_target_property(srcdir ${target} SOURCE_DIR)
        foreach(s ${srcs})
            if(NOT IS_ABSOLUTE "${s}")
                set(s "${srcdir}/${s}")
            endif()
            list(APPEND taken "${s}")
        endforeach()
    endforeach()
    set(orphans "")
    foreach(f ${all})
        if(NOT f IN_LIST taken)
            list(APPEND orphans "${f}")
        endif()
    endforeach()
    if(orphans)
        list(JOIN orphans "\n  " text)
        message(FATAL_ERROR "Sources that no target builds:\n  ${text}\n${ARG_HINT}")
    endif()
endfunction()

# kovr0_targets_below(<dir> <out-var>): the targets defined in <dir> and every folder added below it.
function(kovr0_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        kovr0_targets_below("${sub}" below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# kovr0_lock_input_use(<test> <source>): all tests share one X server, so the ones that move the
# pointer or need the active window or the keyboard focus must not run beside each other; so do
# the ones whose support rigs do it for them.
function(kovr0_lock_input_use test src)
    file(STRINGS "${src}" input_use REGEX
        "qWaitForWindowActive|showActive|mouseMove|QCursor::setPos|activateWindow|setFocus|support/(windowactivation|inpaenginerig|shownlinestrip)\\.h")
    if(input_use)
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK x11_input)
    endif()
endfunction()

# kovr0_add_test_tree(<dir>): every tests/<folder>/tst_*.cpp becomes one test executable, unless
# the folder has its own CMakeLists.txt (for extra libraries or fixtures).
function(kovr0_add_test_tree dir)
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
    list(SORT children)
    foreach(folder ${children})
        get_filename_component(name "${folder}" NAME)
        if(NOT IS_DIRECTORY "${folder}" OR name STREQUAL "support" OR name STREQUAL "data")
            continue()
        endif()
        if(EXISTS "${folder}/CMakeLists.txt")
            add_subdirectory("${folder}")
        else()
            file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${folder}/tst_*.cpp")
            foreach(src ${tests})
                get_filename_component(test "${src}" NAME_WE)
                kovr0_add_test(${test} ${src})
                set_target_properties(${test} PROPERTIES
                    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/${name}")
                kovr0_lock_input_use(${test} ${src})
            endforeach()
        endif()
    endforeach()
endfunction()
