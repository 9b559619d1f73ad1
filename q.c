#include <ares.h>
#include <stdio.h>
#include <string.h>
#include <arpa/inet.h>
#include <sys/select.h>
static void cb(void*a,int st,int to,unsigned char*ab,int al){ printf("status %d %s\n",st,ares_strerror(st)); if(st)return; struct ares_mx_reply*m; int rc=ares_parse_mx_reply(ab,al,&m); printf("parse %d\n",rc); if(rc)return; for(;m;m=m->next) printf("  [%s] %d\n",m->host,m->priority);}
int main(int c,char**v){ ares_library_init(ARES_LIB_INIT_ALL); ares_channel ch; ares_init(&ch); ares_set_servers_ports_csv(ch,"127.0.0.1:53531");
 ares_query(ch,v[1],1,15,cb,0); for(;;){fd_set r,w;FD_ZERO(&r);FD_ZERO(&w);int n=ares_fds(ch,&r,&w);if(!n)break;struct timeval tv,*t=ares_timeout(ch,0,&tv);select(n,&r,&w,0,t);ares_process(ch,&r,&w);} }
