import { describe, expect, it } from 'vitest';
import { memberLine } from './memberLine';

// The test run's zone is Asia/Seoul (vite.config.ts); Node's locale data may write the day period in English.
describe('memberLine', () => {
  it.each<[number | null, RegExp]>([
    [null, /^아직 로그인 안 함$/],
    [0, /^아직 로그인 안 함$/],
    [1773550800, /^마지막 로그인 3\. 15\. (오후|PM) 02:00$/],
    [1, /^마지막 로그인 1\. 1\. (오전|AM) 09:00$/],
  ])('lastLoginAt %j reads %s', (lastLoginAt, text) => {
    expect(memberLine({ lastLoginAt })).toMatch(text);
  });
});
