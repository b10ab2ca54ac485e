// Preloaded into the program by export-stress.mjs (PERTURB=1): the program
// runs with freed memory overwritten (MALLOC_PERTURB_) and the engine on the
// system allocator (Malloc=1), so a use of freed memory crashes at once
// rather than by chance under load. WebKit's helper processes are started
// without those settings: they do not survive them, and they are not what
// the bench looks at.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>

static char** without_settings(char* const envp[]) {
    int n = 0;
    while (envp && envp[n]) n++;
    char** out = malloc(sizeof(char*) * (n + 1));
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (!strncmp(envp[i], "MALLOC_PERTURB_=", 16) || !strncmp(envp[i], "Malloc=", 7) ||
            !strncmp(envp[i], "LD_PRELOAD=", 11))
            continue;
        out[k++] = envp[i];
    }
    out[k] = NULL;
    return out;
}

static int is_helper(const char* path) {
    return path && (strstr(path, "WebKitWebProcess") || strstr(path, "WebKitNetworkProcess"));
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    static int (*real)(const char*, char* const[], char* const[]);
    if (!real) real = dlsym(RTLD_NEXT, "execve");
    return real(path, argv, is_helper(path) ? without_settings(envp) : envp);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    static int (*real)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                       char* const[], char* const[]);
    if (!real) real = dlsym(RTLD_NEXT, "posix_spawn");
    return real(pid, path, actions, attributes, argv, is_helper(path) ? without_settings(envp) : envp);
}
