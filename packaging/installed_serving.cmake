# The ssh recipe as the package installs it: docs/serving.md speaks to someone in the source tree (the
# scripts under serving/, `make package`, the tests' targets); the copy in the package's examples names
# the files the package installs instead. Each passage replaced must be found, so an edit of
# docs/serving.md that moves one fails the configuration here rather than shipping a stale copy.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/serving.md")
file(READ "${PROJECT_SOURCE_DIR}/docs/serving.md" BRUMEDA_SERVING)
set(examples "/usr/share/doc/brumeda/examples")

function(serving_replace from to)
    string(FIND "${BRUMEDA_SERVING}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "docs/serving.md no longer holds \"${from}\": update packaging/installed_serving.cmake")
    endif()
    string(REPLACE "${from}" "${to}" text "${BRUMEDA_SERVING}")
    set(BRUMEDA_SERVING "${text}" PARENT_SCOPE)
endfunction()

# Everything from `first` up to (not including) `next` becomes `to`.
function(serving_replace_span first next to)
    string(FIND "${BRUMEDA_SERVING}" "${first}" begin)
    string(FIND "${BRUMEDA_SERVING}" "${next}" end)
    if(begin EQUAL -1 OR end LESS_EQUAL begin)
        message(FATAL_ERROR "docs/serving.md no longer holds \"${first}\" ... \"${next}\": update packaging/installed_serving.cmake")
    endif()
    string(SUBSTRING "${BRUMEDA_SERVING}" 0 ${begin} head)
    string(SUBSTRING "${BRUMEDA_SERVING}" ${end} -1 tail)
    set(BRUMEDA_SERVING "${head}${to}${tail}" PARENT_SCOPE)
endfunction()

serving_replace("The recipe below is the one `serving_ssh_tests` runs"
                "The recipe below is the one the program's source tree tests")
serving_replace("1. Install the program and the server: `dpkg -i brumeda_*.deb` (from `make package`) and
   `apt-get install openssh-server`."
                "1. The program is installed (this file came with it, in `${examples}`); install the server:
   `apt-get install openssh-server`.")
serving_replace("`serving/add-reading-account.sh lector`" "`${examples}/add-reading-account.sh lector`")
serving_replace("`serving/add-reading-account.sh lectura`" "`${examples}/add-reading-account.sh lectura`")
serving_replace("(they are `serving/lector.sshd_config`;" "(they are `${examples}/lector.sshd_config`;")
serving_replace_span("`serving/tests/ssh_reading_test.cpp` (target" "- a plain login shows the title"
"The source tree's tests run this recipe as root (`make test`; as another user they are skipped). Each
test starts an sshd of its own: Debian's stock `sshd_config` (without its `Include`), listening on a
free loopback port, with a fresh host key, then the block above for a fresh account. The real ssh
client connects with no user configuration and checks the host key. Through a pseudo-terminal read
back as a terminal would show it:

")
serving_replace_span("Measured with `serving/measure-readers.sh" "It starts an sshd like the test's"
"Measured in the source tree with its readers' measuring script (as root, with the package's build of
the program). ")

file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/docs/serving.md" "${BRUMEDA_SERVING}")
