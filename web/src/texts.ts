// Every text the page shows, in one place. Functions are the texts with a value put in.

export const T = {
  productName: 'Parvel',
  waiting: '기다리는 중',
  noContext: 'AppContext가 없어요',

  signIn: {
    intro: '다른 치지직 방송을 OBS에 띄워요. 캐릭터만 잘라서 띄울 수도 있어요.',
    button: '치지직 계정으로 로그인',
    waiting: '브라우저에서 치지직 로그인을 마쳐 주세요. 끝나면 저절로 이 화면으로 돌아와요.',
    cancel: '취소',
    foot: '관리자가 허용한 채널만 쓸 수 있어요.',
  },

  update: {
    heading: (version: string) => `새 버전 ${version}`,
    downloading: '새 버전을 받고 있어요. 끝나면 앱이 저절로 다시 켜져요.',
    noPercent: '받는 중…',
    percent: (p: number) => `${p}%`,
    failed: (text: string) => `업데이트하지 못했어요: ${text}`,
    skip: '지금 버전으로 계속',
  },

  offline: {
    heading: '서버에 연결하지 못했어요',
    retry: '다시 시도',
  },

  sidebar: {
    menu: '메뉴',
    navSearch: '방송 찾기',
    navDiscord: '디스코드 초록불',
    navAdmin: '허용 관리',
    navSettings: '설정',
    updateEntry: (version: string) => `새 버전 ${version} 업데이트`,
    updateTip: '받아서 설치하고 앱을 다시 켜요',
    admin: '관리자',
    version: (version: string) => `v${version}`,
  },

  obsPill: {
    ok: 'OBS 연결됨',
    preview: (scene: string) => `미리보기: ${scene}`,
    scene: (scene: string) => `장면: ${scene}`,
    setupNeeded: 'OBS 연결 필요',
    setupHint: '눌러서 설정해 주세요',
    bad: 'OBS 연결 안 됨',
    badHint: 'OBS가 켜져 있는지 확인해 주세요',
    checking: 'OBS 확인 중…',
  },

  verified: '인증된 채널',
  countUnit: '만',

  dialog: {
    cancel: '취소',
  },

  settings: {
    title: '설정',
    accountCard: '계정',
    signedInAs: '치지직 ',
    signedInTail: '(으)로 로그인했어요.',
    logout: '로그아웃',
    logoutTitle: '로그아웃',
    logoutMessage: '이 PC에서 로그아웃할까요? OBS에 넣어 둔 방송 소스는 그대로 나와요.',
  },
} as const;
