# Warnings are errors in our own code. Applied per target so that third-party
# headers (Qt, GoogleTest, nlohmann) stay system includes and out of scope.
function(ostrel_warnungen ziel)
  target_compile_options(${ziel} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Werror)
endfunction()
